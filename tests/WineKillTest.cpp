// The Windows program under Wine, killed at random moments of a mod install
// over several archives, or of the undo of one: the next run, native or
// under Wine, finishes or undoes the change and says so, and the game folder
// is wholly as before or wholly as after. Built into the native tests only; it needs a Windows
// build (-DKARVEX_WIN_BUILD_DIR) and Wine, and skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ModFixture.h"
#include "TestSupport.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Transaction.h"

namespace {

using testsupport::TempDir;

class WineKill : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(KARVEX_WIN_BUILD).empty())
            GTEST_SKIP() << "needs the Windows build: configure with -DKARVEX_WIN_BUILD_DIR=<its build folder>";
        if (wineRun.empty())
            GTEST_SKIP() << "Wine was not found when the build was configured: install Debian's wine64";
        ASSERT_TRUE(platform::FileExists(exe)) << exe << " is missing: build the Windows build first";
    }

    // karvex.exe with args under Wine in folder cwd.
    testsupport::KarvexRun UnderWine(const std::vector<std::string>& args, const std::string& cwd) const {
        std::vector<std::string> all = {exe};
        all.insert(all.end(), args.begin(), args.end());
        const platform::ProcessResult r = platform::RunProcess(wineRun, all, cwd);
        EXPECT_TRUE(r.started) << "could not start " << wineRun;
        testsupport::KarvexRun run;
        run.exitCode = r.exitCode;
        run.console = testsupport::Unix(r.output);
        return run;
    }

    // The next run that takes the folder after a kill: natively, or under
    // Wine. Wine's server drops the lock of a killed program once it has
    // seen the program end, which on a busy machine can come a moment after
    // the kill; a run turned away by that lock has changed nothing, as its
    // message says, and is made again a little later, as a player would.
    testsupport::KarvexRun NextRun(bool wine, const std::vector<std::string>& args, const std::string& cwd,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
        const std::string turnedAway = "FATAL   Another Karvex run is changing game (process ";
        const std::string notOurs = "FATAL   karvex.lock in game is not Karvex's lock file; nothing was changed";
        const std::string lockFile = cwd + "/game/karvex.lock";
        testsupport::KarvexRun next;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            next = wine ? UnderWine(args, cwd) : testsupport::RunKarvex(args, cwd, env);
            if (next.console.find(turnedAway) != std::string::npos) {
                ++turnedAwayRuns;
                continue;
            }
            // A run killed between making its lock file and writing its text
            // into it leaves the file empty, which no run takes for its own
            // (it may be the user's): the player moves it away, as the
            // message says, and runs again.
            if (next.console.find(notOurs) != std::string::npos && platform::FileExists(lockFile) &&
                testsupport::ReadFileBytes(lockFile).empty()) {
                ++emptyLockFiles;
                EXPECT_EQ(platform::DeleteFileAt(lockFile), platform::IoStatus::Ok);
                continue;
            }
            break;
        }
        return next;
    }
    int turnedAwayRuns = 0;
    int emptyLockFiles = 0;

    // The shortest of three runs of args under Wine in copies of fixture.
    double Shortest(const std::string& fixture, const std::vector<std::string>& args) const {
        double shortest = 0;
        for (int again = 0; again < 3; ++again) {
            TempDir timing;
            modfixture::CopyTree(fixture, timing / "run");
            const double from = platform::SecondsNow();
            UnderWine(args, timing / "run");
            const double took = platform::SecondsNow() - from;
            shortest = again == 0 ? took : std::min(shortest, took);
        }
        return shortest;
    }

    const std::string exe = std::string(KARVEX_WIN_BUILD) + "/karvex.exe";
    const std::string wineRun = KARVEX_WINE_RUN;
};

TEST_F(WineKill, ModInstallIsAllOrNothing) {
    TempDir home, pristine;
    testsupport::FakePrefix prefix(home);
    const std::string fixture = pristine / "run";
    ASSERT_EQ(platform::CreateDirectoryLevel(fixture), platform::IoStatus::Ok);
    ASSERT_NO_FATAL_FAILURE(modfixture::MakeModFixture(fixture, prefix.Env()));
    const modfixture::Snapshot before = modfixture::Game(fixture);

    // Wine's own services start with the first program of a prefix and
    // outlive it: started first, outside the process group a kill ends.
    (void)platform::RunProcess("/bin/sh", {"-c", "\"$0\" wineboot >/dev/null 2>&1", wineRun}, pristine.path());

    // The install under Wine changes the game as the native program does.
    TempDir native, windows;
    modfixture::CopyTree(fixture, native / "run");
    modfixture::CopyTree(fixture, windows / "run");
    ASSERT_EQ(testsupport::RunKarvex({"mod.kvx"}, native / "run", prefix.Env()).exitCode, 0);
    const modfixture::Snapshot after = modfixture::Game(native / "run");
    const testsupport::KarvexRun whole = UnderWine({"mod.kvx"}, windows / "run");
    ASSERT_EQ(whole.exitCode, 0) << whole.console;
    modfixture::Snapshot made = modfixture::Game(windows / "run");
    made.erase("karvex.lock");
    ASSERT_EQ(made, after) << modfixture::Differences(made, before, after);

    // Wine takes most of a run to start: the moments are spread over the
    // rest, from the start-up time of a run that does nothing.
    const double startUp = Shortest(fixture, {});
    const double length = std::max(Shortest(fixture, {"mod.kvx"}), startUp);
    RecordProperty("start_up_ms", static_cast<int>(startUp * 1000));
    RecordProperty("run_ms", static_cast<int>(length * 1000));
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> moment(startUp * 0.9, startUp + (length - startUp) * 1.3 + 0.05);

    constexpr int kRounds = 15;
    int killed = 0, cutShort = 0, completed = 0, undone = 0, old = 0, fresh = 0, byWine = 0;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const std::string run = dir / "run";
        modfixture::CopyTree(fixture, run);
        const double at = moment(random);
        const platform::ProcessResult result =
            platform::RunProcessGroupKilledAfter(wineRun, {exe, "mod.kvx"}, run, {}, at);
        ASSERT_TRUE(result.started);
        if (result.exitCode == 128 + 9) ++killed;
        const std::string where = "killed after " + std::to_string(at) + " s (start-up " + std::to_string(startUp) +
                                  " s, run " + std::to_string(length) + " s)";

        // The next run that takes the folder: natively, and every third
        // round the Windows program under Wine.
        const bool wasCutShort = platform::HasUnfinishedRun(run + "/game", nullptr);
        const bool wine = round % 3 == 2;
        const testsupport::KarvexRun fix = NextRun(wine, {"-fix", "game"}, run, prefix.Env());
        byWine += wine;
        EXPECT_EQ(fix.exitCode, 0) << fix.console << where;
        const std::string warning = "WARNING   A Karvex run was cut short while it was changing game (";
        const bool wasCompleted = fix.console.find(warning) != std::string::npos &&
                                  fix.console.find("): its change was completed\n") != std::string::npos;
        const bool wasUndone = fix.console.find(warning) != std::string::npos &&
                               fix.console.find("): its change was undone\n") != std::string::npos;
        if (wasCutShort) {
            EXPECT_TRUE(wasCompleted || wasUndone) << fix.console << where;
        } else {
            EXPECT_EQ(fix.console.find("was cut short"), std::string::npos) << fix.console << where;
        }
        modfixture::Snapshot now = modfixture::Game(run);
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
        EXPECT_EQ(modfixture::Duplicates(run), "") << where;
        const testsupport::KarvexRun check = testsupport::RunKarvex({"-ld", "game"}, run, prefix.Env());
        EXPECT_EQ(check.console.find("data/"), std::string::npos) << check.console << where;

        cutShort += wasCutShort;
        completed += wasCompleted;
        undone += wasUndone;
        old += now == before;
        fresh += now == after;
    }
    // The test did kill runs (how many depends on how busy the machine is).
    EXPECT_GT(killed, 0) << "runs of " << length << " s, of which " << startUp << " s start-up";
    RecordProperty("rounds", kRounds);
    RecordProperty("killed", killed);
    RecordProperty("next_runs_turned_away", turnedAwayRuns);
    RecordProperty("empty_lock_files_moved", emptyLockFiles);
    RecordProperty("cut_short", cutShort);
    RecordProperty("completed", completed);
    RecordProperty("undone", undone);
    RecordProperty("old", old);
    RecordProperty("new", fresh);
    RecordProperty("fixed_under_wine", byWine);
}

// "-undo" under Wine, killed at random moments, of an install the native
// program made: the next undo (native, or every third round under Wine)
// finishes or redoes it, and the game is byte for byte as before the
// install. Both programs read one history: a file's stamp is the same seen
// from either.
TEST_F(WineKill, UndoIsAllOrNothing) {
    TempDir home, pristine;
    testsupport::FakePrefix prefix(home);
    (void)platform::RunProcess("/bin/sh", {"-c", "\"$0\" wineboot >/dev/null 2>&1", wineRun}, pristine.path());
    // A game with the mod installed by the native program, and the game as it was before.
    auto installed = [&](const std::string& root, modfixture::Snapshot& before) {
        ASSERT_EQ(platform::CreateDirectoryLevel(root), platform::IoStatus::Ok);
        ASSERT_NO_FATAL_FAILURE(modfixture::MakeModFixture(root, prefix.Env()));
        ASSERT_EQ(testsupport::RunKarvex({"-undo", "game", "-forget"}, root, prefix.Env()).exitCode, 0);
        before = modfixture::Game(root);
        ASSERT_EQ(testsupport::RunKarvex({"mod.kvx"}, root, prefix.Env()).exitCode, 0);
    };

    const double startUp = Shortest(pristine.path(), {});
    double length = 0;
    for (int again = 0; again < 2; ++again) {
        TempDir timing;
        modfixture::Snapshot before;
        ASSERT_NO_FATAL_FAILURE(installed(timing / "run", before));
        const double from = platform::SecondsNow();
        const testsupport::KarvexRun undo = UnderWine({"-undo", "game"}, timing / "run");
        const double took = platform::SecondsNow() - from;
        ASSERT_EQ(undo.exitCode, 0) << undo.console;
        modfixture::Snapshot now = modfixture::Game(timing / "run");
        now.erase("karvex.lock");
        ASSERT_EQ(now, before);
        length = again == 0 ? took : std::min(length, took);
    }
    length = std::max(length, startUp);
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> moment(startUp * 0.9, startUp + (length - startUp) * 1.3 + 0.05);

    constexpr int kRounds = 10;
    int killed = 0, redone = 0;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const std::string run = dir / "run";
        modfixture::Snapshot before;
        ASSERT_NO_FATAL_FAILURE(installed(run, before));
        const double at = moment(random);
        const platform::ProcessResult result =
            platform::RunProcessGroupKilledAfter(wineRun, {exe, "-undo", "game"}, run, {}, at);
        ASSERT_TRUE(result.started);
        if (result.exitCode == 128 + 9) ++killed;
        const std::string where = "killed after " + std::to_string(at) + " s (start-up " + std::to_string(startUp) +
                                  " s, undo " + std::to_string(length) + " s)";
        const bool wine = round % 3 == 2;
        const testsupport::KarvexRun next = NextRun(wine, {"-undo", "game"}, run, prefix.Env());
        const bool wasDone = next.console.find("FATAL   Nothing to undo") != std::string::npos;
        EXPECT_TRUE(next.exitCode == 0 || wasDone) << next.console << where;
        redone += next.exitCode == 0;
        modfixture::Snapshot now = modfixture::Game(run);
        now.erase("karvex.lock");
        EXPECT_EQ(now, before) << where;
        EXPECT_FALSE(platform::DirectoryExists(run + "/game/" + platform::kWorkFolderName)) << where;
    }
    EXPECT_GT(killed, 0) << "undos of " << length << " s, of which " << startUp << " s start-up";
    RecordProperty("killed", killed);
    RecordProperty("next_runs_turned_away", turnedAwayRuns);
    RecordProperty("empty_lock_files_moved", emptyLockFiles);
    RecordProperty("redone", redone);
}

}  // namespace
