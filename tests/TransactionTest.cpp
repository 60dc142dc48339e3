// A run's change to a folder: staged files and in-place writes are one
// change, put in place at one commit point; a run cut short at any moment is
// finished or undone by the next one, and nothing in between is ever seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"
#include "platform/faults/TestFaults.h"

namespace {

using platform::FaultPoint;
using platform::IoStatus;
using platform::TRecovery;
using platform::Transaction;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

const std::string kOldA = "old archive a";
const std::string kOldB = "old archive b, written in place";
const std::string kNewA = "new archive a, longer than the old one";
const std::string kNewB = "old archive b, WRITTEN in place";

// A folder with two files, a and b.
struct TFolder {
    TempDir dir;
    TFolder() {
        WriteFileBytes(dir / "a", kOldA);
        WriteFileBytes(dir / "b", kOldB);
    }
    std::string Work() const { return dir / platform::kWorkFolderName; }
};

// The change of one run: a staged new version of a, and bytes 15 to 21 of b
// overwritten in place after their old bytes were kept.
void MakeChange(Transaction& change, const TFolder& f) {
    platform::ReplacementFile a(f.dir / "a", &change);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(a.Write(kNewA));
    ASSERT_EQ(a.Commit(), IoStatus::Ok);
    platform::File b = platform::File::Open(f.dir / "b", platform::File::Mode::ReadWrite);
    ASSERT_TRUE(b.IsOpen());
    ASSERT_EQ(change.KeepOldBytes(b, f.dir / "b", 15, 7), IoStatus::Ok);
    ASSERT_TRUE(b.Seek(15));
    ASSERT_TRUE(b.Write("WRITTEN", 7));
    ASSERT_TRUE(b.Sync());
}

void ExpectOld(const TFolder& f) {
    EXPECT_EQ(ReadFileBytes(f.dir / "a"), kOldA);
    EXPECT_EQ(ReadFileBytes(f.dir / "b"), kOldB);
}
void ExpectNew(const TFolder& f) {
    EXPECT_EQ(ReadFileBytes(f.dir / "a"), kNewA);
    EXPECT_EQ(ReadFileBytes(f.dir / "b"), kNewB);
}

TEST(Transaction, CommitPutsEveryFileInPlaceAndLeavesNoWorkFolder) {
    TFolder f;
    Transaction change("process 1, karvex test");
    MakeChange(change, f);
    // Until the commit point the staged file is not in place.
    EXPECT_EQ(ReadFileBytes(f.dir / "a"), kOldA);
    EXPECT_FALSE(change.StagedVersion(f.dir / "a").empty());
    ASSERT_EQ(change.Commit(), IoStatus::Ok);
    ExpectNew(f);
    EXPECT_FALSE(platform::DirectoryExists(f.Work()));
    EXPECT_EQ(platform::Recover(f.dir.path()).kind, TRecovery::Kind::None);
}

TEST(Transaction, RollbackAndDestructionLeaveEveryFileAsItWas) {
    for (const bool explicitRollback : {true, false}) {
        TFolder f;
        {
            Transaction change("process 1, karvex test");
            MakeChange(change, f);
            if (explicitRollback) change.Rollback();
        }
        ExpectOld(f);
        EXPECT_FALSE(platform::DirectoryExists(f.Work()));
    }
}

TEST(Transaction, AFailedPartMakesTheCommitRollBack) {
    TFolder f;
    Transaction change("process 1, karvex test");
    MakeChange(change, f);
    change.MarkFailed();
    EXPECT_NE(change.Commit(), IoStatus::Ok);
    ExpectOld(f);
    EXPECT_FALSE(platform::DirectoryExists(f.Work()));
}

// What a run cut short before its commit point leaves (its process ended
// without a rollback) is undone by the next run, and the run is named.
TEST(Transaction, ARunCutShortBeforeItsCommitPointIsUndone) {
    TFolder f;
    {
        Transaction change("process 42, karvex mod.kvx, started 13/12/2026 10:00:00");
        MakeChange(change, f);
        // The files a run that was killed here leaves behind.
        testsupport::TempDir keep;
        for (const auto& found : platform::FindFiles(f.Work() + "/*"))
            platform::CopyFileReplace(f.Work() + "/" + found.name, keep / found.name);
        change.Rollback();
        platform::CreateDirectoryLevel(f.Work());
        for (const auto& found : platform::FindFiles(keep.path() + "/*"))
            platform::CopyFileReplace(keep / found.name, f.Work() + "/" + found.name);
        // b as the killed run left it: written in place.
        WriteFileBytes(f.dir / "b", kNewB);
    }
    std::string run;
    EXPECT_TRUE(platform::HasUnfinishedRun(f.dir.path(), &run));
    EXPECT_EQ(run, "process 42, karvex mod.kvx, started 13/12/2026 10:00:00");
    const TRecovery found = platform::Recover(f.dir.path());
    EXPECT_EQ(found.kind, TRecovery::Kind::Undone);
    EXPECT_EQ(found.run, run);
    ExpectOld(f);
    EXPECT_FALSE(platform::DirectoryExists(f.Work()));
    EXPECT_FALSE(platform::HasUnfinishedRun(f.dir.path(), nullptr));
}

// A rename that fails after the journal is whole leaves the change for the
// next run to complete; never a mix.
TEST(Transaction, ARunCutShortAfterItsCommitPointIsCompleted) {
    TFolder f;
    {
        platform::faults::Scope faults;
        Transaction change("process 7, karvex -a game x");
        MakeChange(change, f);
        platform::faults::FailNth(FaultPoint::Rename, 1);
        EXPECT_NE(change.Commit(), IoStatus::Ok);
        EXPECT_TRUE(change.Unfinished());
    }
    EXPECT_EQ(ReadFileBytes(f.dir / "a"), kOldA);  // not yet
    const TRecovery found = platform::Recover(f.dir.path());
    EXPECT_EQ(found.kind, TRecovery::Kind::Completed);
    EXPECT_EQ(found.run, "process 7, karvex -a game x");
    ExpectNew(f);
    EXPECT_FALSE(platform::DirectoryExists(f.Work()));
}

// A failure at any create, write, sync or rename before the commit point
// leaves the folder as it was; one after it leaves it for the next run to
// complete. Either way the next run sees the old or the new folder, whole.
TEST(Transaction, AFailureAtEveryStepLeavesTheOldOrTheNewFolder) {
    for (const FaultPoint point : {FaultPoint::Create, FaultPoint::Write, FaultPoint::Sync, FaultPoint::Rename}) {
        for (int n = 1;; ++n) {
            TFolder f;
            bool fired = false;
            {
                platform::faults::Scope faults;
                platform::faults::FailNth(point, n);
                // As the engine does: a part that fails fails the change.
                Transaction change("process 9, karvex test");
                {
                    platform::ReplacementFile a(f.dir / "a", &change);
                    if (a.IsOpen() && a.Write(kNewA)) (void)a.Commit();
                }
                platform::File b = platform::File::Open(f.dir / "b", platform::File::Mode::ReadWrite);
                if (change.KeepOldBytes(b, f.dir / "b", 15, 7) != IoStatus::Ok || !b.Seek(15) ||
                    !b.Write("WRITTEN", 7) || !b.Sync())
                    change.MarkFailed();
                b.Close();
                (void)change.Commit();
                fired = platform::faults::Fired();
            }
            (void)platform::Recover(f.dir.path());  // what it did shows in the files
            const std::string a = ReadFileBytes(f.dir / "a");
            const std::string b = ReadFileBytes(f.dir / "b");
            const bool isOld = a == kOldA && b == kOldB;
            const bool isNew = a == kNewA && b == kNewB;
            EXPECT_TRUE(isOld || isNew) << "failing call " << n << " of kind " << static_cast<int>(point)
                                        << ": a=" << a << " b=" << b;
            EXPECT_FALSE(platform::DirectoryExists(f.Work()));
            if (!fired) break;
        }
    }
}

// The same bytes written in place again and again, each write after its
// old bytes were kept: a rollback, and the recovery of a run cut short,
// leave the bytes from before the run, not those of a write in between.
TEST(Transaction, BytesWrittenInPlaceMoreThanOnceGoBackToTheirFirstState) {
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "recovered" : "rolled back");
        TFolder f;
        Transaction change("process 5, karvex twice.kvx");
        platform::File b = platform::File::Open(f.dir / "b", platform::File::Mode::ReadWrite);
        ASSERT_TRUE(b.IsOpen());
        // Enough records for their numbers to reach two digits.
        for (int i = 0; i < 12; ++i) {
            const std::string bytes = "WRITE" + std::to_string(10 + i);
            ASSERT_EQ(change.KeepOldBytes(b, f.dir / "b", 12 - i % 3, 7), IoStatus::Ok);
            ASSERT_TRUE(b.Seek(12 - i % 3));
            ASSERT_TRUE(b.Write(bytes));
        }
        ASSERT_TRUE(b.Sync());
        b.Close();
        ASSERT_NE(ReadFileBytes(f.dir / "b"), kOldB);
        if (cutShort) {
            // What a run killed here leaves: its work folder as it is.
            testsupport::TempDir keep;
            for (const auto& found : platform::FindFiles(f.Work() + "/*"))
                platform::CopyFileReplace(f.Work() + "/" + found.name, keep / found.name);
            const std::string written = ReadFileBytes(f.dir / "b");
            change.Rollback();
            platform::CreateDirectoryLevel(f.Work());
            for (const auto& found : platform::FindFiles(keep.path() + "/*"))
                platform::CopyFileReplace(keep / found.name, f.Work() + "/" + found.name);
            WriteFileBytes(f.dir / "b", written);
            EXPECT_EQ(platform::Recover(f.dir.path()).kind, TRecovery::Kind::Undone);
        } else {
            change.Rollback();
        }
        ExpectOld(f);
        EXPECT_FALSE(platform::DirectoryExists(f.Work()));
    }
}

TEST(Transaction, ATornJournalOrOldBytesRecordCountsAsNotWritten) {
    TFolder f;
    ASSERT_EQ(platform::CreateDirectoryLevel(f.Work()), IoStatus::Ok);
    WriteFileBytes(f.Work() + "/run", "process 3, karvex x");
    WriteFileBytes(f.Work() + "/journal", "KARVEX JOURNAL 1\n\x01\x00");
    WriteFileBytes(f.Work() + "/old-1", "KARVEX OLD BYTES 1\nshort");
    WriteFileBytes(f.Work() + "/new-2", "half a staged file");
    const TRecovery found = platform::Recover(f.dir.path());
    EXPECT_EQ(found.kind, TRecovery::Kind::Undone);
    ExpectOld(f);
    EXPECT_FALSE(platform::DirectoryExists(f.Work()));
}

TEST(Transaction, NothingToRecoverInAFolderWithoutWork) {
    TFolder f;
    EXPECT_EQ(platform::Recover(f.dir.path()).kind, TRecovery::Kind::None);
    EXPECT_FALSE(platform::HasUnfinishedRun(f.dir.path(), nullptr));
}

}  // namespace
