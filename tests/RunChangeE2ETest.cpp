// A run's change to a game folder, seen by the player: all of it or none of
// it, a run that could not do its job says so and changes nothing, and a
// change a run was cut short in is finished or undone by the next run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"
#include "platform/faults/TestFaults.h"

using bigfixture::Archive;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using scripttest::ScriptTest;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;

namespace {

using Files = std::map<std::string, std::string>;

const std::vector<bigfixture::Entry> kZero = {{"data/same.txt", "1234"}, {"data/keep.txt", "keep"}};
const std::vector<bigfixture::Entry> kOne = {{"data/grow.txt", "short"}};
const char* const kNothingChanged =
    "(see the WARNINGs above); every archive, fifa.fat and .bh file is as it was before this run\n";
const char* const kCutShortRun = "process 42, karvex mod.kvx, started 13/12/2026 10:00:00";

class RunChange : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
        Write("game/zdata_00.big", Archive(kZero));
        Write("game/zdata_01.big", Archive(kOne));
        Write("game/fifa.fat", FatBytes(NewNames(), {{"data/same.txt", 0, 4, 0, 0},
                                                     {"data/keep.txt", 1, 4, 0, 0},
                                                     {"data/grow.txt", 0, 5, 1, 0}}));
        Write("same.txt", "abcd");
        Write("grow.txt", "a text longer than the stored one");
        ASSERT_EQ(Karvex({"-fix", "game"}).exitCode, 0);
    }
    testsupport::KarvexRun Karvex(const std::vector<std::string>& args) const {
        testsupport::KarvexRun run = testsupport::RunKarvex(args, dir.path(), prefix.Env());
        EXPECT_EQ(MaskTimes(run.log), scripttest::Crlf(MaskTimes(run.console)));
        return run;
    }
    Files Game() const {
        Files files;
        for (const std::string& name : bigfixture::Listing(dir / "game"))
            if (platform::FileExists(dir / ("game/" + name))) files[name] = ReadFileBytes(dir / ("game/" + name));
        return files;
    }
    std::string WorkFolder() const { return dir / (std::string("game/") + platform::kWorkFolderName); }

    // Leaves in the game folder what a run killed at that moment leaves:
    // a staged fifa.fat, the bytes of zdata_00.big overwritten in place
    // (their old bytes kept), and, past the commit point, the journal.
    void LeaveCutShortChange(bool pastCommitPoint) {
        platform::faults::Scope faults;
        platform::Transaction change(kCutShortRun);
        ASSERT_EQ(platform::ReplaceFileContents(dir / "game/fifa.fat", "not an index", &change), platform::IoStatus::Ok);
        platform::File archive = platform::File::Open(dir / "game/zdata_00.big", platform::File::Mode::ReadWrite);
        const int64_t at = archive.Length() - 4;
        ASSERT_EQ(change.KeepOldBytes(archive, dir / "game/zdata_00.big", at, 4), platform::IoStatus::Ok);
        ASSERT_TRUE(archive.Seek(at) && archive.Write("XXXX", 4) && archive.Sync());
        archive.Close();
        if (pastCommitPoint) {
            // Every rename fails: the journal is whole and nothing is in place yet.
            platform::faults::FailNth(platform::FaultPoint::Rename, 1);
            ASSERT_NE(change.Commit(), platform::IoStatus::Ok);
            ASSERT_TRUE(change.Unfinished());
            return;
        }
        // A run killed before its commit point rolls nothing back itself.
        testsupport::TempDir keep;
        for (const auto& found : platform::FindFiles(WorkFolder() + "/*"))
            platform::CopyFileReplace(WorkFolder() + "/" + found.name, keep / found.name);
        const std::string written = ReadFileBytes(dir / "game/zdata_00.big");
        change.Rollback();
        platform::CreateDirectoryLevel(WorkFolder());
        for (const auto& found : platform::FindFiles(keep.path() + "/*"))
            platform::CopyFileReplace(keep / found.name, WorkFolder() + "/" + found.name);
        Write("game/zdata_00.big", written);
    }
};

// An archive held by another program: its task cannot be done, so the
// replace done in place in another archive is taken back too.
TEST_F(RunChange, AnArchiveHeldByAnotherProgramLeavesTheWholeInstallUndone) {
    const Files before = Game();
    Write("mod.kvx",
          "mountfs game\n"
          "-r data/same.txt, same.txt\n"
          "-r data/grow.txt, grow.txt\n");
    testsupport::KarvexRun run;
    {
        platform::File held = platform::File::Open(dir / "game/zdata_01.big", platform::File::Mode::ReadWrite);
        ASSERT_TRUE(held.IsOpen());
        run = Karvex({"mod.kvx"});
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("FATAL   Nothing was changed: 1 task(s) could not be done " + std::string(kNothingChanged)),
              std::string::npos)
        << run.console;
    EXPECT_EQ(Game(), before);
    EXPECT_FALSE(platform::DirectoryExists(WorkFolder()));
}

// A file the index does not know but an archive holds (a run of another
// tool, an index restored from a backup) is not stored a second time.
TEST_F(RunChange, AFileAnArchiveHoldsButTheIndexDoesNotIsNotAddedTwice) {
    for (const char* action : {"-a", "-ar"}) {
        Write("game/zdata_01.big", Archive({{"data/grow.txt", "short"}, {"data/extra.txt", "extra"}}));
        const Files before = Game();
        Write("mod.kvx", std::string("mountfs game\n") + action + " data/extra.txt, same.txt\n");
        const testsupport::KarvexRun run = Karvex({"mod.kvx"});
        EXPECT_EQ(run.exitCode, 1) << action;
        EXPECT_NE(run.console.find("WARNING   Loading tasks: Can't add 'data/extra.txt' - fifa.fat does not match "
                                   "zdata_01.big (run -fix first)\n"),
                  std::string::npos)
            << run.console;
        EXPECT_NE(run.console.find("FATAL   Nothing was changed: 1 task(s) could not be done " +
                                   std::string(kNothingChanged)),
                  std::string::npos)
            << run.console;
        EXPECT_EQ(Game(), before) << action;
    }
}

TEST_F(RunChange, ACutShortChangeIsFinishedOrUndoneByTheNextRunThatTakesTheFolder) {
    struct TCase {
        bool pastCommitPoint;
        const char* done;
    };
    for (const TCase& c : {TCase{false, "undone"}, TCase{true, "completed"}}) {
        // The folder as a later run must find it: wholly before or wholly after.
        Write("game/fifa.fat", FatBytes(NewNames(), {}));
        ASSERT_EQ(Karvex({"-fix", "game"}).exitCode, 0);
        Files expected = Game();
        LeaveCutShortChange(c.pastCommitPoint);
        if (c.pastCommitPoint) {
            expected["fifa.fat"] = "not an index";
            expected["zdata_00.big"] = ReadFileBytes(dir / "game/zdata_00.big");  // written in place
        }

        // A reading run does not read a half-made folder.
        const testsupport::KarvexRun list = Karvex({"-l", "game"});
        EXPECT_EQ(list.exitCode, 1);
        EXPECT_NE(list.console.find("FATAL   A Karvex run was cut short while it was changing game (" +
                                    std::string(kCutShortRun) +
                                    ") and its change is not finished: run \"karvex -fix game\" to finish or undo "
                                    "it, then run this again\n"),
                  std::string::npos)
            << list.console;

        // The next run that takes the folder finishes or undoes it, and says so.
        Write("mod.kvx", "mountfs game\n-e data/keep.txt, keep.out\n");
        const testsupport::KarvexRun next = Karvex({"mod.kvx"});
        EXPECT_NE(next.console.find("WARNING   A Karvex run was cut short while it was changing game (" +
                                    std::string(kCutShortRun) + "): its change was " + c.done + "\n"),
                  std::string::npos)
            << next.console;
        EXPECT_EQ(Game(), expected) << c.done;
        EXPECT_FALSE(platform::DirectoryExists(WorkFolder()));
    }
}

}  // namespace
