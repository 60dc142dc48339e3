// A power loss at any call of the file layer: the power-loss mode of the
// tests' fault hook takes back every change that was not durable, and the
// changes of the program are then, once the next run has looked at them,
// wholly as before or wholly as after. Each change runs in a child process,
// which the power loss ends; the test looks at what it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "ModFixture.h"
#include "TestSupport.h"
#include "front/Karvex.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"
#include "platform/faults/TestFaults.h"

namespace {

using platform::ChangeKind;
using platform::File;
using platform::IoStatus;
using platform::TRecovery;
using platform::faults::kPowerLossExit;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Stands in a Contents map for a folder, so an empty folder still shows up and two trees compare
// by their folders as well as by their files.
constexpr const char* kFolder = "<folder>";

// Every file and folder under dir: "name" or "sub/name" -> bytes, or kFolder.
using Contents = std::map<std::string, std::string>;
// Walks dir depth first and records each folder before what it holds, with prefix growing by
// "name/" at each level; for dir/w/b this gives "w" -> kFolder and "w/b" -> the bytes of b.
void Collect(const std::string& dir, const std::string& prefix, Contents& out) {
    for (const platform::FoundFile& f : platform::FindFiles(dir + "/*")) {
        if (f.isDirectory) {
            out[prefix + f.name] = kFolder;
            Collect(dir + "/" + f.name, prefix + f.name + "/", out);
        } else {
            out[prefix + f.name] = ReadFileBytes(dir + "/" + f.name);
        }
    }
}
// Starts from an empty prefix, so the keys are relative to dir and the trees of two different
// temporary folders can be compared with ==.
Contents ContentsOf(const std::string& dir) {
    Contents out;
    Collect(dir, "", out);
    return out;
}

class PowerLoss : public testing::Test {
protected:
    void SetUp() override {
        // Skips every test of the fixture on Windows.
        if (platform::HostIsWindows()) GTEST_SKIP() << "the power-loss mode watches the POSIX file layer";
    }

    // Runs change in a child process with the power-loss mode armed and the
    // cut at change call cutAt (0: none). The child's exit code:
    // kPowerLossExit when the power failed, else what change returned.
    int RunCut(int cutAt, const std::function<int()>& change) {
        // Lives in the parent until the child has ended; its path goes to ArmPowerLoss.
        TempDir keep;  // on the file system of the test's folders
        const platform::ProcessResult child = platform::RunInChild([&] {
            // 124 marks a child that could not arm the mode, a code apart from kPowerLossExit and
            // from the 0 or 1 that the changes here return.
            if (!platform::faults::ArmPowerLoss(cutAt, keep.path())) return 124;
            const int code = change();
            platform::faults::DisarmPowerLoss();
            return code;
        });
        // -1 when the child never started, which matches neither kPowerLossExit nor 0 in the
        // callers' checks.
        return child.started ? child.exitCode : -1;
    }

    // The change calls change makes, counted in a child process without a cut.
    std::vector<ChangeKind> CallsOf(const std::function<int()>& change) {
        // report holds the file through which the child hands its list of calls back to the
        // parent.
        TempDir keep, report;
        const std::string path = report / "calls";
        const platform::ProcessResult child = platform::RunInChild([&] {
            // Armed with cut 0, so no call is cut and the mode only records the calls.
            if (!platform::faults::ArmPowerLoss(0, keep.path())) return 124;
            const int code = change();
            platform::faults::DisarmPowerLoss();
            std::string kinds;
            for (ChangeKind kind : platform::faults::PowerLossCalls())
                kinds += static_cast<char>('A' + static_cast<int>(kind));
            // 123 when the list could not be written; otherwise the child keeps change's own exit
            // code.
            return WriteFileBytes(path, kinds) ? code : 123;
        });
        EXPECT_TRUE(child.started);
        std::vector<ChangeKind> calls;
        for (char c : ReadFileBytes(path)) calls.push_back(static_cast<ChangeKind>(c - 'A'));
        return calls;
    }
};

// ---- The mode itself

bool WriteAt(const std::string& path, int64_t offset, const std::string& bytes, bool sync) {
    // Each step runs only if the one before it succeeded. The sync is made only when sync is true,
    // so a case can leave a write that is not durable on purpose.
    File f = File::Open(path, File::Mode::ReadWrite);
    return f.IsOpen() && f.Seek(offset) && f.Write(bytes) && (!sync || f.Sync());
}
bool Make(const std::string& path, const std::string& bytes, bool sync) {
    // Syncing the new file makes its data durable but not its entry in the folder; the mode cases
    // sync the folder on their own to show the difference.
    File f = File::Open(path, File::Mode::CreateNew);
    return f.IsOpen() && f.Write(bytes) && (!sync || f.Sync());
}

// One case of the power-loss mode: change runs in the child on a folder holding only "a" with
// kOld, and left is what ContentsOf must find there after the power loss.
struct TModeCase {
    const char* what;
    std::function<bool(const std::string& dir)> change;
    Contents left;  // the folder after the power loss
};

// Nine bytes; the cases below write at offsets into it and past its end.
const std::string kOld = "old bytes";

std::vector<TModeCase> ModeCases() {
    return {
        {"a write not synced is lost",
         [](const std::string& d) { return WriteAt(d + "/a", 0, "NEW", false); },
         {{"a", kOld}}},
        {"a synced write stays",
         [](const std::string& d) { return WriteAt(d + "/a", 4, "BYTES!", true); },
         {{"a", "old BYTES!"}}},
        {"writes are taken back latest first",
         [](const std::string& d) {
             // The second write runs to byte 12, past the nine old bytes, so the mode must give
             // back the old length as well as the bytes overwritten by both writes.
             return WriteAt(d + "/a", 0, "XXXX", false) && WriteAt(d + "/a", 2, "YYYYYYYYYY", false);
         },
         {{"a", kOld}}},
        {"a file cut short gets its length and bytes back",
         [](const std::string& d) {
             // Seek(3) and SetEnd cut "a" down to "old"; the case expects all nine bytes back.
             File f = File::Open(d + "/a", File::Mode::ReadWrite);
             return f.Seek(3) && f.SetEnd();
         },
         {{"a", kOld}}},
        {"a new file goes when its folder was not synced",
         [](const std::string& d) { return Make(d + "/b", "new", true); },
         {{"a", kOld}}},
        {"a new file stays with its folder synced, empty when its data was not",
         [](const std::string& d) { return Make(d + "/b", "new", false) && platform::SyncFolder(d) == IoStatus::Ok; },
         {{"a", kOld}, {"b", ""}}},
        {"a new file synced, in a synced folder, stays whole",
         [](const std::string& d) { return Make(d + "/b", "new", true) && platform::SyncFolder(d) == IoStatus::Ok; },
         {{"a", kOld}, {"b", "new"}}},
        {"a rename over a file is taken back",
         [](const std::string& d) {
             // b and its entry are durable, but the folder is not synced after the rename, so "a"
             // keeps kOld and "b" is back beside it.
             return Make(d + "/b", "new", true) && platform::SyncFolder(d) == IoStatus::Ok &&
                    platform::RenameReplace(d + "/b", d + "/a") == IoStatus::Ok;
         },
         {{"a", kOld}, {"b", "new"}}},
        {"a rename stays once the folder it renames into is synced",
         [](const std::string& d) {
             // Every step here is made durable: w is synced into d and b into w, and d is synced
             // after the rename. So "a" holds "new" and the empty w stays.
             return platform::CreateDirectoryLevel(d + "/w") == IoStatus::Ok &&
                    platform::SyncFolder(d) == IoStatus::Ok && Make(d + "/w/b", "new", true) &&
                    platform::SyncFolder(d + "/w") == IoStatus::Ok &&
                    platform::RenameReplace(d + "/w/b", d + "/a") == IoStatus::Ok &&
                    platform::SyncFolder(d) == IoStatus::Ok;
         },
         {{"a", "new"}, {"w", kFolder}}},
        {"a delete is taken back",
         [](const std::string& d) { return platform::DeleteFileAt(d + "/a") == IoStatus::Ok; },
         {{"a", kOld}}},
        {"a delete stays once its folder is synced",
         [](const std::string& d) {
             // Once d is synced after the delete, the folder is left empty.
             return platform::DeleteFileAt(d + "/a") == IoStatus::Ok && platform::SyncFolder(d) == IoStatus::Ok;
         },
         {}},
        {"a new folder goes with what it holds",
         [](const std::string& d) {
             // w's own contents are synced, but d never is, so w goes with the file in it.
             return platform::CreateDirectoryLevel(d + "/w") == IoStatus::Ok && Make(d + "/w/b", "new", true) &&
                    platform::SyncFolder(d + "/w") == IoStatus::Ok;
         },
         {{"a", kOld}}},
        {"a removed folder comes back",
         [](const std::string& d) {
             // Syncing d makes w's creation durable; its removal is not synced and is taken back.
             return platform::CreateDirectoryLevel(d + "/w") == IoStatus::Ok &&
                    platform::SyncFolder(d) == IoStatus::Ok && platform::RemoveEmptyDirectory(d + "/w") == IoStatus::Ok;
         },
         {{"a", kOld}, {"w", kFolder}}},
        {"a copy over a file is taken back",
         [](const std::string& d) {
             // b has 13 bytes against a's 9, so the copy lengthens "a"; the mode must take back
             // both the length and the bytes.
             return Make(d + "/b", "a longer file", true) && platform::SyncFolder(d) == IoStatus::Ok &&
                    platform::CopyFileReplace(d + "/b", d + "/a") == IoStatus::Ok;
         },
         {{"a", kOld}, {"b", "a longer file"}}},
    };
}

// Each case gets a fresh folder with "a" holding kOld.
TEST_F(PowerLoss, TakesBackWhatWasNotMadeDurable) {
    for (const TModeCase& c : ModeCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "a", kOld));
        const int code = RunCut(0, [&] {
            // A change that fails returns 1 before the power loss, so the exit code check below
            // fails for that case.
            if (!c.change(dir.path())) return 1;
            // Ends the child at this point without a cut, so what is lost depends only on what the
            // case made durable.
            platform::faults::LosePowerNow();
        });
        EXPECT_EQ(code, kPowerLossExit);
        EXPECT_EQ(ContentsOf(dir.path()), c.left);
    }
}

// The cut is the Nth change call, which is then not made; without a cut the
// changes stand.
TEST_F(PowerLoss, TheCutComesBeforeTheNthCall) {
    // Returns 0 only when b was made and synced and the folder was synced as well.
    auto change = [](const std::string& d) {
        return Make(d + "/b", "new", true) && platform::SyncFolder(d) == IoStatus::Ok ? 0 : 1;
    };
    TempDir counted;
    // The uncut run must make exactly these four calls in this order, which fixes what each cut
    // number below stands for.
    EXPECT_EQ(
        CallsOf([&] { return change(counted.path()); }),
        (std::vector<ChangeKind>{ChangeKind::Create, ChangeKind::Write, ChangeKind::SyncFile, ChangeKind::SyncFolder}));
    // A cut at 1 comes before the create, and a cut at 3 before the file sync. A cut at 4 comes
    // before the folder sync, so b's data is durable but its entry is not, and b is gone. Cut 0 is
    // none, and cut 5 lies past the four calls, so it never fires and b stands.
    const std::vector<std::pair<int, Contents>> rows = {
        {1, {}}, {3, {}}, {4, {}}, {0, {{"b", "new"}}}, {5, {{"b", "new"}}}};
    for (const auto& [cutAt, left] : rows) {
        SCOPED_TRACE("cut at call " + std::to_string(cutAt));
        TempDir dir;
        const int code = RunCut(cutAt, [&] { return change(dir.path()); });
        // Only cuts that land on one of the four calls end the child with a power loss; the others
        // exit with change's 0.
        EXPECT_EQ(code, cutAt >= 1 && cutAt <= 4 ? kPowerLossExit : 0);
        EXPECT_EQ(ContentsOf(dir.path()), left);
    }
}

// ---- The safe-write service and the transaction, cut at every call

TEST_F(PowerLoss, ReplaceFileContentsLeavesTheOldOrTheNewFile) {
    // Longer than kOld, so a torn result cannot pass for either version.
    const std::string kNew = "the new version of the file, longer than the old";
    int cuts = 0, old = 0, made = 0;
    // Covers replacing an existing file and creating one where there was none.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "over a file" : "a new file");
        // The ASSERT inside the lambda returns only from the lambda; the test goes on after a
        // failed setup.
        auto setUp = [&](const TempDir& dir) {
            if (exists) {
                ASSERT_TRUE(WriteFileBytes(dir / "x", kOld));
            }
        };
        auto change = [&](const TempDir& dir) {
            return platform::ReplaceFileContents(dir / "x", kNew) == IoStatus::Ok ? 0 : 1;
        };
        TempDir counted;
        setUp(counted);
        // The calls are counted on a separate folder, so each cut run below starts from a fresh
        // setUp.
        const int calls = static_cast<int>(CallsOf([&] { return change(counted); }).size());
        ASSERT_GE(calls, 4);
        // The last round cuts at calls + 1, past the final call, so it checks that an uncut run
        // exits 0 and leaves kNew.
        for (int n = 1; n <= calls + 1; ++n) {
            SCOPED_TRACE("cut at call " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            setUp(dir);
            const Contents before = ContentsOf(dir.path());
            EXPECT_EQ(RunCut(n, [&] { return change(dir); }), n <= calls ? kPowerLossExit : 0);
            const Contents now = ContentsOf(dir.path());
            const Contents after = {{"x", kNew}};
            // The message prints x's bytes and the number of entries, which shows a torn file or a
            // leftover file beside x.
            EXPECT_TRUE(now == before || now == after)
                << (now.count("x") ? now.at("x") : "no x") << ", " << now.size() << " file(s)";
            if (n <= calls) ++cuts;
            if (now == before) ++old;
            if (now == after) ++made;
        }
        EXPECT_EQ(ReadFileBytes(counted / "x"), kNew);
    }
    // The tallies are reported as test properties; the test checks nothing about them.
    RecordProperty("cuts", cuts);
    RecordProperty("old", old);
    RecordProperty("new", made);
}

const std::string kOldA = "old archive a";
// 31 bytes; offset 15 with "WRITTEN" covers exactly the word "written", bytes 15 to 21.
const std::string kOldB = "old archive b, written in place";

// A change of a folder with two files, a and b, through a transaction.
struct TChangeCase {
    const char* what;
    std::function<bool(platform::Transaction& change, const std::string& dir)> make;
};

// The replacement is tied to change through its pointer; the step counts only if the replacement
// opens, takes the bytes and its Commit returns Ok.
bool StageFile(platform::Transaction& change, const std::string& target, const std::string& bytes) {
    platform::ReplacementFile out(target, &change);
    return out.IsOpen() && out.Write(bytes) && out.Commit() == IoStatus::Ok;
}
// KeepOldBytes is called before the write with the same offset and length, so it is given the
// range while it still holds the old bytes; f.Sync then makes the new bytes durable.
bool WriteInPlace(platform::Transaction& change, const std::string& target, int64_t offset, const std::string& bytes) {
    File f = File::Open(target, File::Mode::ReadWrite);
    return f.IsOpen() && change.KeepOldBytes(f, target, offset, static_cast<int64_t>(bytes.size())) == IoStatus::Ok &&
           f.Seek(offset) && f.Write(bytes) && f.Sync();
}

std::vector<TChangeCase> ChangeCases() {
    return {
        {"a staged file and an in-place write",
         [](platform::Transaction& change, const std::string& d) {
             return StageFile(change, d + "/a", "new archive a, longer than the old one") &&
                    WriteInPlace(change, d + "/b", 15, "WRITTEN");
         }},
        {"a new file staged and in-place writes over the same bytes twice",
         [](platform::Transaction& change, const std::string& d) {
             // The writes cover bytes 15 to 21, then 10 to 25, which overlaps them, then 0 to 3. c
             // does not exist before, so the after state has an extra entry.
             return WriteInPlace(change, d + "/b", 15, "WRITTEN") && StageFile(change, d + "/c", "a file of its own") &&
                    WriteInPlace(change, d + "/b", 10, "0123456789ABCDEF") && WriteInPlace(change, d + "/b", 0, "HEAD");
         }},
    };
}

TEST_F(PowerLoss, ATransactionCutAtEveryCallIsWhollyOldOrNewAfterRecovery) {
    int cuts = 0, old = 0, made = 0, completed = 0, undone = 0;
    for (const TChangeCase& c : ChangeCases()) {
        SCOPED_TRACE(c.what);
        auto setUp = [](const TempDir& dir) {
            ASSERT_TRUE(WriteFileBytes(dir / "a", kOldA));
            ASSERT_TRUE(WriteFileBytes(dir / "b", kOldB));
        };
        auto change = [&](const TempDir& dir) {
            platform::Transaction t("process 1, karvex power loss");
            // A failed step marks the transaction failed, but Commit is still called, and its
            // result decides the exit code.
            if (!c.make(t, dir.path())) t.MarkFailed();
            return t.Commit() == IoStatus::Ok ? 0 : 1;
        };
        TempDir reference;
        setUp(reference);
        const Contents before = ContentsOf(reference.path());
        // The uncut reference run gives both the number of calls and the after state.
        const int calls = static_cast<int>(CallsOf([&] { return change(reference); }).size());
        const Contents after = ContentsOf(reference.path());
        // The change must alter the folder and leave no work folder behind, or "before or after"
        // would prove nothing.
        ASSERT_NE(after, before);
        ASSERT_EQ(after.count(platform::kWorkFolderName), 0u);
        // Every n lands on one of the calls, so each child must end in a power loss.
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE("cut at call " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            setUp(dir);
            ASSERT_EQ(RunCut(n, [&] { return change(dir); }), kPowerLossExit);
            ++cuts;
            // Read before Recover acts on the same folder; the next line requires Recover to
            // report a kind other than None exactly when an unfinished run was seen.
            const bool unfinished = platform::HasUnfinishedRun(dir.path(), nullptr);
            const TRecovery found = platform::Recover(dir.path());
            EXPECT_EQ(found.kind != TRecovery::Kind::None, unfinished);
            EXPECT_NE(found.kind, TRecovery::Kind::Failed) << found.detail;
            const Contents now = ContentsOf(dir.path());
            EXPECT_TRUE(now == before || now == after)
                << "a mix: a=" << (now.count("a") ? now.at("a") : "none")
                << " b=" << (now.count("b") ? now.at("b") : "none") << ", " << now.size() << " entries";
            // Completed must mean the after state and Undone the before state, not only one of the
            // two.
            if (found.kind == TRecovery::Kind::Completed) {
                ++completed;
                EXPECT_EQ(now, after);
            }
            if (found.kind == TRecovery::Kind::Undone) {
                ++undone;
                EXPECT_EQ(now, before);
            }
            if (now == before) ++old;
            if (now == after) ++made;
        }
    }
    // Over all cuts, both outcomes must occur at least once, so the cuts reach runs that recovery
    // finishes and runs that it undoes.
    EXPECT_GT(completed, 0);
    EXPECT_GT(undone, 0);
    RecordProperty("cuts", cuts);
    RecordProperty("old", old);
    RecordProperty("new", made);
    RecordProperty("completed", completed);
    RecordProperty("undone", undone);
}

// ---- A mod install over several archives, cut off by a power loss

// The cut points of a run whose calls are calls: every call but the writes
// (each create, rename, delete and sync, where the order of a change
// shows), and writes spread evenly among them, at most budget in all.
std::vector<int> CutPoints(const std::vector<ChangeKind>& calls, size_t budget) {
    // Call numbers are 1-based, matching RunCut. Each non-write call is kept, and the room left
    // under budget is filled with writes at index k*w/m. For example, 10 writes and room 4 pick
    // writes[0], [2], [5] and [7]. When the non-writes alone reach budget, room is 0, no write is
    // picked, and every non-write is still kept.
    std::vector<int> points, writes;
    for (size_t i = 0; i < calls.size(); ++i)
        (calls[i] == ChangeKind::Write ? writes : points).push_back(static_cast<int>(i) + 1);
    const size_t room = budget > points.size() ? budget - points.size() : 0;
    for (size_t k = 0; k < room && k < writes.size(); ++k)
        points.push_back(writes[k * writes.size() / std::min(room, writes.size())]);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The mod of MakeModFixture installed by the program's own code in a child
// process, cut off by a power loss at one call after another; then the real
// program's "-fix game" as the next run. The game folder is wholly as
// before or wholly as after, no archive holds a name twice, the index
// matches the archives, and a change that was cut short is named by a
// WARNING that says whether it was completed or undone.
TEST_F(PowerLoss, ModInstallIsAllOrNothing) {
    TempDir home, pristine;
    // The fixture is built once under pristine, and each run below works on its own copy of it.
    testsupport::FakePrefix prefix(home);
    const std::string fixture = pristine / "run";
    ASSERT_EQ(platform::CreateDirectoryLevel(fixture), IoStatus::Ok);
    ASSERT_NO_FATAL_FAILURE(modfixture::MakeModFixture(fixture, prefix.Env()));
    const modfixture::Snapshot before = modfixture::Game(fixture);
    auto install = [&](const std::string& run) {
        // run is captured by value because callers pass a temporary path, such as counted / "run",
        // that ends before the closure runs in the child.
        return [&, run] {
            // 122 marks a child that could not enter the run folder.
            if (platform::ChangeCurrentDirectory(run) != IoStatus::Ok) return 122;
            platform::SetEnv("WINEPREFIX", prefix.path());
            return KarvexMain(TArgs({"mod.kvx"}));
        };
    };

    // The install without a cut, in the child and by the real program.
    TempDir counted, real;
    modfixture::CopyTree(fixture, counted / "run");
    modfixture::CopyTree(fixture, real / "run");
    // The counted copy gives the list of calls and, through the child's install, the after state.
    const std::vector<ChangeKind> calls = CallsOf(install(counted / "run"));
    const modfixture::Snapshot after = modfixture::Game(counted / "run");
    ASSERT_EQ(testsupport::RunKarvex({"mod.kvx"}, real / "run", prefix.Env()).exitCode, 0);
    // The program run as its own process must reach the same state as the install made in the
    // child; otherwise the cut runs would test something else.
    ASSERT_EQ(modfixture::Game(real / "run"), after) << "the install in a child differs from the program's";
    ASSERT_EQ(after.count("zdata_03.big"), 1u);
    ASSERT_NE(before, after);
    // The index matches the archives before and after: a game folder equal
    // to one of the two holds no torn entry.
    TempDir unchanged;
    modfixture::CopyTree(fixture, unchanged / "run");
    // The index of both the untouched copy and the uncut result is checked.
    for (const std::string& state : {unchanged / "run", counted / "run"}) {
        const testsupport::KarvexRun check = testsupport::RunKarvex({"-ld", "game"}, state, prefix.Env());
        EXPECT_NE(check.console.find("Nothing found: game\n"), std::string::npos) << check.console;
        EXPECT_EQ(check.console.find("data/"), std::string::npos) << check.console;
    }
    std::map<ChangeKind, int> kinds;
    for (ChangeKind kind : calls) ++kinds[kind];

    // Keeps every non-write call and fills the room left under 90 with writes.
    const std::vector<int> points = CutPoints(calls, 90);
    int cuts = 0, old = 0, made = 0, completed = 0, undone = 0;
    for (const int n : points) {
        const std::string where = "cut at call " + std::to_string(n) + " of " + std::to_string(calls.size());
        TempDir dir;
        const std::string run = dir / "run";
        modfixture::CopyTree(fixture, run);
        // Every point is a call of the uncut run, so each cut child must end in a power loss.
        ASSERT_EQ(RunCut(n, install(run)), kPowerLossExit) << where;
        ++cuts;

        // Read before the "-fix game" run, which is the next run to look at the folder.
        const bool cutShort = platform::HasUnfinishedRun(run + "/game", nullptr);
        const testsupport::KarvexRun fix = testsupport::RunKarvex({"-fix", "game"}, run, prefix.Env());
        EXPECT_EQ(fix.exitCode, 0) << fix.console << where;
        // The opening and the ending of the WARNING are searched for apart, anywhere in the
        // console, not as a single line.
        const bool wasCompleted =
            fix.console.find("WARNING   A Karvex run was cut short while it was changing game (") !=
                std::string::npos &&
            fix.console.find("): its change was completed\n") != std::string::npos;
        const bool wasUndone = fix.console.find("WARNING   A Karvex run was cut short while it was changing game (") !=
                                   std::string::npos &&
                               fix.console.find("): its change was undone\n") != std::string::npos;
        if (cutShort) {
            EXPECT_TRUE(wasCompleted || wasUndone) << fix.console << where;
        } else {
            // A run that was not found unfinished must bring no warning about a cut.
            EXPECT_EQ(fix.console.find("was cut short"), std::string::npos) << fix.console << where;
        }
        modfixture::Snapshot now = modfixture::Game(run);
        // Dropped before the comparison, so a lock file in game is not counted as a difference.
        now.erase("karvex.lock");
        EXPECT_TRUE(now == before || now == after) << "the game folder is a mix of old and new ("
                                                   << modfixture::Differences(now, before, after) << "); " << where;
        if (wasCompleted) {
            EXPECT_EQ(now, after) << "completed, but not new; " << where;
        }
        if (wasUndone) {
            EXPECT_EQ(now, before) << "undone, but not old; " << where;
        }
        EXPECT_FALSE(platform::DirectoryExists(run + "/game/" + platform::kWorkFolderName)) << where;
        // Duplicates gives "" when no archive holds a name twice.
        EXPECT_EQ(modfixture::Duplicates(run), "") << where;

        // Each bool adds 1 or 0 to its tally.
        completed += wasCompleted;
        undone += wasUndone;
        old += now == before;
        made += now == after;
    }
    // The cut points must reach both a run completed and a run undone by "-fix game".
    EXPECT_GT(completed, 0);
    EXPECT_GT(undone, 0);
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("writes", kinds[ChangeKind::Write]);
    RecordProperty("cuts", cuts);
    RecordProperty("old", old);
    RecordProperty("new", made);
    RecordProperty("completed", completed);
    RecordProperty("undone", undone);
}

}  // namespace
