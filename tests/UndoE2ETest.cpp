// -undo end to end: installs taken back byte for byte, one run after the
// other; refused when another program changed the game since; the list and
// the forgetting of runs; what is kept, and what an undo cut short leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ModFixture.h"
#include "TestSupport.h"
#include "platform/Bytes.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Transaction.h"

using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using modfixture::Game;
using Snapshot = modfixture::Snapshot;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Undo : public testing::Test {
protected:
    void SetUp() override {
        modfixture::MakeModFixture(dir.path(), prefix.Env());
        // The fixture's own "-fix" is a run of its own; the tests start after it.
        ASSERT_EQ(Run({"-undo", "game", "-forget"}).exitCode, 0);
        before = Game(dir.path());
    }

    testsupport::KarvexRun Run(const std::vector<std::string>& args) { return RunKarvex(args, dir.path(), prefix.Env()); }

    // A game of the fixture in root with the mod installed, the install the
    // only run its history keeps.
    void Installed(const std::string& root) {
        modfixture::MakeModFixture(root, prefix.Env());
        ASSERT_EQ(RunKarvex({"-undo", "game", "-forget"}, root, prefix.Env()).exitCode, 0);
        ASSERT_EQ(RunKarvex({"mod.kvx"}, root, prefix.Env()).exitCode, 0);
    }

    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(dir.path() + "/" + name, bytes));
    }

    TempDir dir;
    TempDir home;
    testsupport::FakePrefix prefix{home};
    Snapshot before;
};

TEST_F(Undo, AnInstallIsTakenBackByteForByte) {
    const auto install = Run({"mod.kvx"});
    ASSERT_EQ(install.exitCode, 0) << install.console;
    const Snapshot after = Game(dir.path());
    ASSERT_NE(after, before);
    ASSERT_EQ(after.count("zdata_03.big"), 1u);  // the mod made an archive

    const auto undo = Run({"-undo", "game"});
    EXPECT_EQ(undo.exitCode, 0) << undo.console;
    EXPECT_TRUE(Contains(undo.console, "NOTE   Undoing karvex mod.kvx, started ")) << undo.console;
    EXPECT_TRUE(Contains(undo.console,
                         "NOTE   Undone: every archive, fifa.fat and .bh file that run changed is as it was before it\n"))
        << undo.console;
    EXPECT_FALSE(Contains(undo.console, "earlier run")) << undo.console;
    EXPECT_EQ(Game(dir.path()), before);
    // The export the mod made stays: it is outside the game.
    EXPECT_TRUE(platform::FileExists(dir.path() + "/f2_3.bin"));
    EXPECT_FALSE(platform::DirectoryExists(dir.path() + "/game/" + platform::kWorkFolderName));

    // Nothing is left to take back.
    const auto again = Run({"-undo", "game"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.console,
                         "FATAL   Nothing to undo: no run that changed game is kept in game\\karvex-undo\n"))
        << again.console;
    EXPECT_EQ(Game(dir.path()), before);
}

// A second mod replaces files of the first; the runs go back one by one.
TEST_F(Undo, RunsAreTakenBackLastFirst) {
    ASSERT_EQ(Run({"mod.kvx"}).exitCode, 0);
    const Snapshot first = Game(dir.path());
    Write("mod/same.bin", bigfixture::Bytes(3035, 777));
    Write("mod/other.bin", bigfixture::Bytes(70000, 778));
    Write("second.kvx",
          "mountfs game\n"
          "-r data/f0_5.bin, mod\\same.bin\n"
          "-r data/f1_7.bin, mod\\other.bin\n"
          "-r data/brand/new.bin, mod\\other.bin\n"
          "-del data/f0_9.bin\n");
    const auto second = Run({"second.kvx"});
    ASSERT_EQ(second.exitCode, 0) << second.console;
    const Snapshot both = Game(dir.path());
    ASSERT_NE(both, first);

    const auto list = Run({"-undo", "game", "-l"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(Contains(list.console, "2 run(s) that changed game can be taken back, the last first")) << list.console;
    EXPECT_LT(list.console.find("1. karvex second.kvx, started "), list.console.find("2. karvex mod.kvx, started "))
        << list.console;

    const auto one = Run({"-undo", "game"});
    EXPECT_EQ(one.exitCode, 0) << one.console;
    EXPECT_TRUE(Contains(one.console, "Undoing karvex second.kvx")) << one.console;
    EXPECT_TRUE(Contains(one.console, "NOTE   1 earlier run(s) can still be taken back\n")) << one.console;
    EXPECT_EQ(Game(dir.path()), first);

    const auto two = Run({"-undo", "game"});
    EXPECT_EQ(two.exitCode, 0) << two.console;
    EXPECT_TRUE(Contains(two.console, "Undoing karvex mod.kvx")) << two.console;
    EXPECT_EQ(Game(dir.path()), before);
}

// Another program rewrote a file the run changed: the undo is refused
// and nothing changes; the run stays in the history.
TEST_F(Undo, RefusedWhenAnotherProgramChangedTheGame) {
    struct Row {
        std::string file;
        bool rewrite;  // a new file at the name, else one byte changed in place
    } rows[] = {{"zdata_01.big", true}, {"zdata_00.big", false}, {"fifa.fat", true}, {"zdata_03.big", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TempDir root;
        Installed(root.path());
        const std::string path = root.path() + "/game/" + row.file;
        std::string changed = ReadFileBytes(path);
        changed[changed.size() / 2] ^= 0x5A;
        if (row.rewrite) {
            ASSERT_TRUE(WriteFileBytes(path + ".other", changed));
            ASSERT_EQ(platform::RenameReplace(path + ".other", path), platform::IoStatus::Ok);
        } else {
            platform::IoStatus s = platform::IoStatus::Ok;
            platform::File f = platform::File::Open(path, platform::File::Mode::ReadWrite, &s);
            ASSERT_TRUE(f.IsOpen());
            ASSERT_TRUE(f.Seek(static_cast<int64_t>(changed.size() / 2)));
            ASSERT_TRUE(f.Write(&changed[changed.size() / 2], 1));
            f.Close();
        }
        const Snapshot changedGame = Game(root.path());
        const auto undo = RunKarvex({"-undo", "game"}, root.path(), prefix.Env());
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_TRUE(Contains(undo.console, "FATAL   Can't undo karvex mod.kvx, started ")) << undo.console;
        EXPECT_TRUE(Contains(undo.console, "game\\" + row.file +
                                               " was changed after that run by another program, and what was kept "
                                               "does not cover that change; nothing was changed\n"))
            << undo.console;
        EXPECT_EQ(Game(root.path()), changedGame);
        const auto list = RunKarvex({"-undo", "game", "-l"}, root.path(), prefix.Env());
        EXPECT_TRUE(Contains(list.console, "1. karvex mod.kvx")) << list.console;
    }
}

TEST_F(Undo, ListAndForget) {
    const auto empty = Run({"-undo", "game", "-l"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(Contains(empty.console, "NOTE   No run that changed game can be taken back\n")) << empty.console;
    const auto nothing = Run({"-undo", "game", "-forget"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(Contains(nothing.console, "FATAL   Nothing to forget: no run that changed game is kept in "
                                          "game\\karvex-undo\n"))
        << nothing.console;

    ASSERT_EQ(Run({"mod.kvx"}).exitCode, 0);
    Write("kit.kvx", "mountfs game\n-r data/f0_5.bin, mod\\bigger.bin\n");
    ASSERT_EQ(Run({"kit.kvx"}).exitCode, 0);
    const Snapshot fixed = Game(dir.path());
    const auto forget = Run({"-undo", "game", "-forget"});
    EXPECT_EQ(forget.exitCode, 0) << forget.console;
    EXPECT_TRUE(Contains(forget.console, "NOTE   Forgot karvex mod.kvx, started ")) << forget.console;
    EXPECT_TRUE(Contains(forget.console, " freed; that run can't be taken back any more\n")) << forget.console;
    EXPECT_EQ(Game(dir.path()), fixed);
    const auto list = Run({"-undo", "game", "-l"});
    EXPECT_TRUE(Contains(list.console, "1 run(s) that changed game can be taken back")) << list.console;
    EXPECT_TRUE(Contains(list.console, "\n1. karvex kit.kvx, started ")) << list.console;

    const auto bad = Run({"-undo", "game", "-forgett"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Contains(bad.console, "FATAL   Unknown option \"-forgett\" for -undo (use -l or -forget) - nothing was "
                                      "done\n"))
        << bad.console;
    const auto noGame = Run({"-undo", "mod"});
    EXPECT_EQ(noGame.exitCode, 1);
    EXPECT_TRUE(Contains(noGame.console, "FATAL   No FS found in mod\n")) << noGame.console;
}

// What a script did at once is not taken back, and the undo says so.
TEST_F(Undo, SaysWhatItDoesNotTakeBack) {
    Write("atonce.kvx", "-mkdir made\nmountfs game\n-r data/f0_5.bin, mod\\same.bin\n");
    ASSERT_EQ(Run({"atonce.kvx"}).exitCode, 0);
    const auto undo = Run({"-undo", "game"});
    EXPECT_EQ(undo.exitCode, 0) << undo.console;
    EXPECT_TRUE(Contains(undo.console, "NOTE   That run also did things at once that -undo does not take back"))
        << undo.console;
    EXPECT_TRUE(platform::DirectoryExists(dir.path() + "/made"));
    EXPECT_EQ(Game(dir.path()), before);
}

// The history keeps the bytes the run replaced or deleted and the index
// and .bh files, not the archives it rebuilt.
TEST_F(Undo, KeepsNoMoreThanWhatTheRunReplaced) {
    ASSERT_EQ(Run({"mod.kvx"}).exitCode, 0);
    // Replaced or deleted by the mod: f0_5, f1_7, f1_9 and the 111 files
    // data/f2_1*.bin (3000 + 7 * i bytes each); the directories of three
    // archives of 400 names (under 12 KB each); fifa.fat and the .bh files.
    uint64_t bound = 3 * 12 * 1024;
    for (int i : {5, 7, 9}) bound += 3000 + 7 * i;
    for (int i = 0; i < 400; ++i)
        if (std::to_string(i)[0] == '1') bound += 3000 + 7 * i;
    for (const std::string& name : {"fifa.fat", "zdata_00.bh", "zdata_01.bh", "zdata_02.bh", "zdata_03.bh"})
        bound += before.count(name) ? before.at(name).size() : 0;
    uint64_t archives = 0;
    for (const auto& [name, bytes] : before) archives += bytes.size();
    // The kept bytes, and the manifest that says where they go: a few
    // numbers for each stored file of the archives the run rebuilt.
    uint64_t kept = 0, manifest = 0;
    std::string files;
    for (const platform::FoundFile& run : platform::FindFiles(dir.path() + "/game/karvex-undo/run-*"))
        for (const platform::FoundFile& f : platform::FindFiles(dir.path() + "/game/karvex-undo/" + run.name + "/*")) {
            const uint64_t size = ReadFileBytes(dir.path() + "/game/karvex-undo/" + run.name + "/" + f.name).size();
            (f.name == "manifest" ? manifest : kept) += size;
            files += run.name + "/" + f.name + " " + std::to_string(size) + "\n";
        }
    // The records of in-place writes carry a head of their own.
    EXPECT_LE(kept, bound + 8192) << files;
    EXPECT_LE(manifest, 3u * 400 * 32) << files;
    EXPECT_LT((kept + manifest) * 5, archives) << files;
    // And with that, the undo is whole.
    ASSERT_EQ(Run({"-undo", "game"}).exitCode, 0);
    EXPECT_EQ(Game(dir.path()), before);
}

// The oldest runs go once ten are kept.
TEST_F(Undo, KeepsTheLastTenRuns) {
    Write("kit.kvx", "mountfs game\n-r data/f0_5.bin, mod\\same.bin\n");
    Snapshot second;
    for (int k = 0; k < 12; ++k) {
        Write("mod/same.bin", bigfixture::Bytes(3035, 500 + static_cast<uint32_t>(k)));
        ASSERT_EQ(Run({"kit.kvx"}).exitCode, 0);
        if (k == 1) second = Game(dir.path());
    }
    // A "-fix" that finds the game healthy changes nothing and is not kept.
    ASSERT_EQ(Run({"-fix", "game"}).exitCode, 0);
    const auto list = Run({"-undo", "game", "-l"});
    EXPECT_TRUE(Contains(list.console, "10 run(s) that changed game can be taken back")) << list.console;
    EXPECT_TRUE(Contains(list.console, "\n1. karvex kit.kvx, started ")) << list.console;
    std::vector<std::string> runs;
    for (const platform::FoundFile& f : platform::FindFiles(dir.path() + "/game/karvex-undo/*"))
        if (f.isDirectory) runs.push_back(f.name);
    EXPECT_EQ(runs.size(), 10u);
    // Ten undos go back to the game as the second run left it; then there is nothing left.
    for (int k = 0; k < 10; ++k) {
        const auto undo = Run({"-undo", "game"});
        ASSERT_EQ(undo.exitCode, 0) << k << undo.console;
    }
    EXPECT_EQ(Game(dir.path()), second);
    EXPECT_EQ(Run({"-undo", "game"}).exitCode, 1);
}

// An undo killed at any moment leaves the game as the install left it or as
// it was before; the next undo finishes the job.
TEST_F(Undo, AnUndoCutShortIsFinishedOrUndone) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "processes are killed by the POSIX tests";
    ASSERT_EQ(Run({"mod.kvx"}).exitCode, 0);
    const Snapshot after = Game(dir.path());
    double length = 1e9;
    for (int again = 0; again < 2; ++again) {
        TempDir timing;
        Installed(timing.path());
        const double from = platform::SecondsNow();
        ASSERT_EQ(RunKarvex({"-undo", "game"}, timing.path(), prefix.Env()).exitCode, 0);
        length = std::min(length, platform::SecondsNow() - from);
    }
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> moment(0.0, length * 1.3);
    int killed = 0;
    for (int round = 0; round < 25; ++round) {
        TempDir run;
        Installed(run.path());
        ASSERT_EQ(Game(run.path()), after);
        const double at = moment(random);
        const auto result = platform::RunProcessKilledAfter(KARVEX_EXE, {"-undo", "game"}, run.path(), prefix.Env(), at);
        ASSERT_TRUE(result.started);
        if (result.exitCode == 128 + 9) ++killed;
        const std::string where = "killed after " + std::to_string(at) + " s of " + std::to_string(length);
        // The next run that takes the folder finishes or undoes the cut-short
        // undo; then the undo is done, or there is nothing left to undo.
        const auto next = RunKarvex({"-undo", "game"}, run.path(), prefix.Env());
        const bool wasDone = Contains(next.console, "FATAL   Nothing to undo");
        EXPECT_TRUE(next.exitCode == 0 || wasDone) << next.console << where;
        Snapshot now = Game(run.path());
        now.erase("karvex.lock");
        EXPECT_TRUE(now == before) << modfixture::Differences(now, before, after) << "; " << where;
        EXPECT_FALSE(platform::DirectoryExists(run.path() + "/game/" + platform::kWorkFolderName)) << where;
        const auto list = RunKarvex({"-undo", "game", "-l"}, run.path(), prefix.Env());
        EXPECT_TRUE(Contains(list.console, "No run that changed game can be taken back")) << list.console << where;
    }
    EXPECT_GT(killed, 0) << "runs of " << length << " s";
}

}  // namespace
