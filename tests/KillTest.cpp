// Runs that change files, killed at random moments: every file is left
// either as it was or wholly new, and nothing of the run's own work is left
// where the user would find it, save the lock file and a finished new
// version not yet renamed into place, which the next run removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ModFixture.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "platform/Bytes.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using modfixture::Differences;
using modfixture::Duplicates;
using modfixture::Game;
using modfixture::MakeFixture;
using modfixture::MakeModFixture;
using Snapshot = modfixture::Snapshot;  // "folder/name" -> bytes

// Every file of the run folder and of its game folder.
Snapshot Take(const std::string& root) {
    Snapshot files;
    for (const std::string& folder : {std::string(), std::string("game/")}) {
        if (!platform::DirectoryExists(root + "/" + folder)) continue;
        for (const std::string& name : bigfixture::Listing(root + "/" + folder)) {
            if (folder.empty() && name == "game") continue;
            // What takes a run back has tests of its own.
            if (name == platform::kUndoFolderName) continue;
            files[folder + name] = ReadFileBytes(root + "/" + folder + name);
        }
    }
    return files;
}

// Whether name is a work file of the run's, the new version of a file of
// `made`: "<file>~new" or "<file>~new<n>".
bool WorkFileOf(const std::string& name, const Snapshot& made) {
    const std::string suffix(platform::kNewFileSuffix);
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end < suffix.size() || name.compare(end - suffix.size(), suffix.size(), suffix) != 0) return false;
    return made.count(name.substr(0, end - suffix.size())) != 0;
}

class Kill : public testing::Test {
protected:
    void SetUp() override {
        if (platform::HostIsWindows()) GTEST_SKIP() << "processes are killed by the POSIX tests";
    }

    platform::ProcessResult RunKilled(const std::string& cwd, const std::vector<std::string>& args, double seconds) {
        return platform::RunProcessKilledAfter(KARVEX_EXE, args, cwd, prefix.Env(), seconds);
    }

    // Kills the run at `rounds` random moments over its whole length.
    void Check(const std::vector<std::string>& args, int rounds) {
        TempDir ref;
        MakeFixture(ref.path());
        const Snapshot before = Take(ref.path());
        const double start = platform::SecondsNow();
        const auto whole = testsupport::RunKarvex(args, ref.path(), prefix.Env());
        double length = platform::SecondsNow() - start;
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        Snapshot after = Take(ref.path());
        after.erase("karvex.log");
        // The shortest of a few runs: a busy machine must not push every
        // moment past the end of the run.
        for (int again = 0; again < 2; ++again) {
            TempDir timing;
            MakeFixture(timing.path());
            const double from = platform::SecondsNow();
            testsupport::RunKarvex(args, timing.path(), prefix.Env());
            length = std::min(length, platform::SecondsNow() - from);
        }

        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> moment(0.0, length * 1.3);
        int killed = 0;
        for (int round = 0; round < rounds; ++round) {
            TempDir run;
            MakeFixture(run.path());
            const double at = moment(random);
            const auto result = RunKilled(run.path(), args, at);
            ASSERT_TRUE(result.started);
            if (result.exitCode == 128 + 9) ++killed;
            const std::string where = "killed after " + std::to_string(at) + " s of " + std::to_string(length);
            for (const auto& [name, bytes] : Take(run.path())) {
                // The marks of a run at work, and the lock file (no longer locked).
                if (name == "karvex.log" || name == "game/karvex.lock" || name == "~~tmp") continue;
                // The change in the making, which the next run finishes or undoes.
                if (name == std::string("game/") + platform::kWorkFolderName) continue;
                // The finished new version of a file, killed before its rename.
                if (WorkFileOf(name, after)) continue;
                const auto old = before.find(name);
                const auto made = after.find(name);
                const bool asBefore = old != before.end() && old->second == bytes;
                const bool asAfter = made != after.end() && made->second == bytes;
                EXPECT_TRUE(asBefore || asAfter) << name << " is neither the old nor the new file; " << where;
            }
            for (const auto& [name, bytes] : before) {
                if (after.count(name)) {
                    EXPECT_TRUE(platform::FileExists(run.path() + "/" + name)) << name << " is gone; " << where;
                }
            }

            // The next run of the same kind removes what a killed run can
            // leave: the lock file, the empty work folders and the new
            // versions not yet renamed.
            const auto next = testsupport::RunKarvex(args, run.path(), prefix.Env());
            EXPECT_EQ(next.exitCode, 0) << next.console << where;
            EXPECT_FALSE(platform::FileExists(run.path() + "/game/karvex.lock")) << where;
            EXPECT_FALSE(platform::DirectoryExists(run.path() + "/~~tmp")) << where;
            EXPECT_FALSE(platform::DirectoryExists(run.path() + "/game/" + platform::kWorkFolderName)) << where;
            for (const auto& [name, bytes] : Take(run.path()))
                EXPECT_FALSE(WorkFileOf(name, after)) << name << " is left after the next run; " << where;
        }
        // The test did kill runs (how many depends on how busy the machine is).
        EXPECT_GT(killed, 0) << "runs of " << length << " s";
    }

    TempDir home;
    testsupport::FakePrefix prefix{home};
};

// ---- A mod install over several archives, as one change

TEST_F(Kill, ModInstallIsAllOrNothing) {
    TempDir ref;
    MakeModFixture(ref.path(), prefix.Env());
    const Snapshot before = Game(ref.path());
    double length = 0;
    for (int again = 0; again < 3; ++again) {
        TempDir timing;
        MakeModFixture(timing.path(), prefix.Env());
        const double from = platform::SecondsNow();
        const auto whole = testsupport::RunKarvex({"mod.kvx"}, timing.path(), prefix.Env());
        const double took = platform::SecondsNow() - from;
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        length = again == 0 ? took : std::min(length, took);
    }
    ASSERT_EQ(testsupport::RunKarvex({"mod.kvx"}, ref.path(), prefix.Env()).exitCode, 0);
    const Snapshot after = Game(ref.path());
    ASSERT_EQ(after.count("zdata_03.big"), 1u);
    ASSERT_NE(before, after);

    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> moment(0.0, length * 1.3);
    int killed = 0, completed = 0, undone = 0;
    for (int round = 0; round < 40; ++round) {
        TempDir run;
        MakeModFixture(run.path(), prefix.Env());
        const double at = moment(random);
        const auto result = RunKilled(run.path(), {"mod.kvx"}, at);
        ASSERT_TRUE(result.started);
        if (result.exitCode == 128 + 9) ++killed;
        const std::string where = "killed after " + std::to_string(at) + " s of " + std::to_string(length);

        // The next run that takes the folder finishes or undoes the change, and says so.
        const auto fix = testsupport::RunKarvex({"-fix", "game"}, run.path(), prefix.Env());
        EXPECT_EQ(fix.exitCode, 0) << fix.console << where;
        if (fix.console.find("was cut short") != std::string::npos) {
            EXPECT_NE(fix.console.find("(process "), std::string::npos) << fix.console;
            if (fix.console.find("its change was completed") != std::string::npos) ++completed;
            if (fix.console.find("its change was undone") != std::string::npos) ++undone;
        }
        Snapshot now = Game(run.path());
        now.erase("karvex.lock");
        EXPECT_TRUE(now == before || now == after)
            << "the game folder is a mix of old and new (" << Differences(now, before, after) << "); " << where;
        EXPECT_FALSE(platform::DirectoryExists(run.path() + "/game/" + platform::kWorkFolderName)) << where;
        const auto check = testsupport::RunKarvex({"-ld", "game"}, run.path(), prefix.Env());
        EXPECT_EQ(check.console.find("data/"), std::string::npos) << check.console << where;

        // Running the mod again, as a player does after a crash, stores no file twice.
        testsupport::RunKarvex({"mod.kvx"}, run.path(), prefix.Env());
        EXPECT_EQ(Duplicates(run.path()), "") << where;
    }
    EXPECT_GT(killed, 0) << "runs of " << length << " s";
    RecordProperty("killed", killed);
    RecordProperty("completed", completed);
    RecordProperty("undone", undone);
}

TEST_F(Kill, FixLeavesEachFileOldOrNew) { Check({"-fix", "game"}, 30); }

TEST_F(Kill, RebuildLeavesEachFileOldOrNew) { Check({"-a", "game", "new.txt"}, 30); }

TEST_F(Kill, CompressLeavesTheFileOldOrNew) { Check({"-compress", "data.txt"}, 30); }

}  // namespace
