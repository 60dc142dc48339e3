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
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SafeWrite.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using Snapshot = std::map<std::string, std::string>;  // "folder/name" -> bytes

// Every file of the run folder and of its game folder.
Snapshot Take(const std::string& root) {
    Snapshot files;
    for (const std::string& folder : {std::string(), std::string("game/")}) {
        if (!platform::DirectoryExists(root + "/" + folder)) continue;
        for (const std::string& name : bigfixture::Listing(root + "/" + folder)) {
            if (folder.empty() && name == "game") continue;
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

// A game of three archives of 400 files each, an index without entries, a
// file to add and a file to compress.
void MakeFixture(const std::string& root) {
    ASSERT_EQ(platform::CreateDirectoryLevel(root + "/game"), platform::IoStatus::Ok);
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
        std::vector<bigfixture::Entry> entries;
        for (int i = 0; i < 400; ++i)
            entries.push_back({"data/f" + std::to_string(k) + "_" + std::to_string(i) + ".bin",
                               bigfixture::Bytes(3000 + 7 * i, static_cast<uint32_t>(k * 1000 + i))});
        names.push_back(FatBigName(k));
        ASSERT_TRUE(WriteFileBytes(root + "/game/" + names.back(), bigfixture::Archive(entries)));
    }
    ASSERT_TRUE(WriteFileBytes(root + "/game/fifa.fat", gamefolder::FatBytes(names, {})));
    ASSERT_TRUE(WriteFileBytes(root + "/new.txt", bigfixture::Bytes(50000, 99)));
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i % 977) + " of a text that packs well\n";
    ASSERT_TRUE(WriteFileBytes(root + "/data.txt", text));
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
            for (const auto& [name, bytes] : Take(run.path()))
                EXPECT_FALSE(WorkFileOf(name, after)) << name << " is left after the next run; " << where;
        }
        // The test did kill runs (how many depends on how busy the machine is).
        EXPECT_GT(killed, 0) << "runs of " << length << " s";
    }

    TempDir home;
    testsupport::FakePrefix prefix{home};
};

TEST_F(Kill, FixLeavesEachFileOldOrNew) { Check({"-fix", "game"}, 30); }

TEST_F(Kill, RebuildLeavesEachFileOldOrNew) { Check({"-a", "game", "new.txt"}, 30); }

TEST_F(Kill, CompressLeavesTheFileOldOrNew) { Check({"-compress", "data.txt"}, 30); }

}  // namespace
