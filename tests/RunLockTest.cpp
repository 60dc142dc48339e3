// The run lock: what a run finds at the name "karvex.lock" and what it does
// with it, what a killed run's lock file says, and a script turned away by
// another run's lock before any of its lines acted. Run as the real program
// where the outcome is a run's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "front/RunLocks.h"
#include "platform/Files.h"
#include "platform/RunLock.h"

using scripttest::ScriptTest;
using scripttest::Transcript;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

namespace fs = std::filesystem;

const std::string kDescription = "process 42, karvex other.kvx, started 13/12/2026 10:03:15";

// The text of a lock file, read as another run reads it, beside the lock.
std::string LockText(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

platform::RunLock Acquire(const std::string& folder, platform::RunLock::Result* result, std::string* holder = nullptr,
                          const std::string& description = kDescription) {
    std::string ignored;
    return platform::RunLock::Acquire(folder, description, result, holder ? holder : &ignored);
}

TEST(RunLockText, OnlyTheTextARunWritesIsKnownAsALockFileOfOurs) {
    const struct {
        const char* text;
        bool ours;
    } kCases[] = {
        {"process 1234, karvex -fix game, started 13/12/2026 10:03:15\n", true},
        {"process 7, karvex mod.kvx\r\n", true},
        {"process 7, karvex", true},
        {"", false},
        {"my notes", false},
        {"process , karvex -fix game", false},
        {"process 7 karvex", false},
        {"process x7, karvex", false},
        {" process 7, karvex", false},
        {"Process 7, karvex", false},
        {"process 7, Karvex", false},
        {"process 7, karve", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::IsRunLockText(c.text), c.ours) << '"' << c.text << '"';
}

// One process holding the lock keeps out a second taker in the same
// process as well as in others, which is shown what the holder wrote; the
// file goes with the lock.
TEST(RunLock, TheHolderKeepsOutASecondTakerAndItsFileGoesWithTheLock) {
    TempDir dir;
    platform::RunLock::Result result = platform::RunLock::Result::Failed;
    platform::RunLock held = Acquire(dir.path(), &result);
    ASSERT_EQ(result, platform::RunLock::Result::Held);
    EXPECT_EQ(held.LeftBy(), "");
    const std::string text = LockText(dir / "karvex.lock");
    EXPECT_EQ(testsupport::Unix(text), kDescription + "\n");

    std::string holder;
    platform::RunLock second = Acquire(dir.path(), &result, &holder, "process 43, karvex -fix game");
    EXPECT_EQ(result, platform::RunLock::Result::Busy);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(holder, text);
    EXPECT_EQ(LockText(dir / "karvex.lock"), text);

    held.Release();
    EXPECT_FALSE(platform::FileExists(dir / "karvex.lock"));
    platform::RunLock third = Acquire(dir.path(), &result);
    EXPECT_EQ(result, platform::RunLock::Result::Held);
    EXPECT_EQ(third.LeftBy(), "");
}

// The lock file of a run that was killed is taken over; what it said stays
// known to the run that took it, and its first line is what TRunLocks tells.
TEST(RunLock, TheLockFileOfAKilledRunIsTakenOverAndWhatItSaidIsKept) {
    const struct {
        const char* left;        // the lock file's bytes; nullptr: none
        const char* cutShortRun;  // what TRunLocks::CutShortRun tells
    } kCases[] = {
        {nullptr, ""},
        {"process 7, karvex -fix game, started 01/01/2026 00:00:00\n",
         "process 7, karvex -fix game, started 01/01/2026 00:00:00"},
        {"process 7, karvex.exe mod.kvx, started 01/01/2026 00:00:00\r\n", "process 7, karvex.exe mod.kvx, started 01/01/2026 00:00:00"},
        {"process 7, karvex a\tb\x1b[2J\r\nsecond line\n", "process 7, karvex a%09b%1B[2J"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.left ? c.left : "(no lock file)");
        TempDir dir;
        if (c.left) {
            ASSERT_TRUE(WriteFileBytes(dir / "karvex.lock", c.left));
        }
        {
            platform::RunLock::Result result = platform::RunLock::Result::Failed;
            platform::RunLock lock = Acquire(dir.path(), &result);
            ASSERT_EQ(result, platform::RunLock::Result::Held);
            EXPECT_EQ(lock.LeftBy(), c.left ? c.left : "");
            EXPECT_EQ(testsupport::Unix(LockText(dir / "karvex.lock")), kDescription + "\n");
        }
        EXPECT_FALSE(platform::FileExists(dir / "karvex.lock"));

        if (c.left) {
            ASSERT_TRUE(WriteFileBytes(dir / "karvex.lock", c.left));
        }
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "other"), platform::IoStatus::Ok);
        TRunLocks locks(kDescription);
        locks.Hold(dir.path());
        EXPECT_EQ(locks.CutShortRun(dir.path()), c.cutShortRun);
        EXPECT_EQ(locks.CutShortRun(dir / "other"), "") << "a folder this run does not hold";
        locks.Hold(dir / "other");
        EXPECT_EQ(locks.CutShortRun(dir / "other"), "");
    }
}

// What a run may find at the name, made by a test row in the game folder
// (and, for links, in a folder outside it).
struct TNameCase {
    const char* what;
    std::function<void(const TempDir&)> make;
    bool takenOver;      // the run goes on; otherwise it is turned away and the name left as it was
    bool needsSymlinks;  // made by the POSIX tests only
};

// Short texts as they are, longer ones by their length and a checksum.
std::string Digest(const std::string& bytes) {
    if (bytes.size() <= 64) return bytes;
    uint64_t hash = 14695981039346656037u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211u;
    return std::to_string(bytes.size()) + " bytes, FNV-1a " + std::to_string(hash);
}

// The state of everything under folder: each path with its kind and bytes,
// or a link with where it points.
std::map<std::string, std::string> State(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).generic_string();
        if (e.is_symlink())
            state[name] = "link to " + fs::read_symlink(e.path()).generic_string();
        else if (e.is_directory())
            state[name] = "folder";
        else
            state[name] = "file (" + std::to_string(fs::hard_link_count(e.path())) + " names) " +
                          Digest(LockText(e.path().string()));
    }
    return state;
}

// A game folder of one archive, an empty folder outside it, and for the
// scripts a file to copy, a backup folder with a file and a folder for
// archives; made anew for each row of a table.
class RunLockName : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MakeFolders();
    }
    void MakeFolders() {
        // A read-only file of a row before: Windows removes none until it is writable.
        if (platform::FileExists(dir / "game/karvex.lock")) platform::ClearReadOnly(dir / "game/karvex.lock");
        for (const char* made : {"game", "outside", "backup", "arch", "made", "karvex.log"}) fs::remove_all(dir / made);
        for (const char* folder : {"game", "outside", "backup", "arch"})
            ASSERT_EQ(platform::CreateDirectoryLevel(dir / folder), platform::IoStatus::Ok);
        ASSERT_TRUE(WriteFileBytes(dir / "game/fifa.fat", gamefolder::FatBytes(gamefolder::NewNames(), {})));
        ASSERT_TRUE(WriteFileBytes(dir / "game/zdata_00.big", bigfixture::Archive({{"a.txt", "aa"}})));
        ASSERT_TRUE(WriteFileBytes(dir / "src.txt", "source"));
        ASSERT_TRUE(WriteFileBytes(dir / "backup/keep.txt", "kept"));
    }
    // State without the log of the last run.
    std::map<std::string, std::string> Folder() const {
        auto state = State(dir.path());
        state.erase("karvex.log");
        return state;
    }
};

TEST_F(RunLockName, ARunTakesOverOnlyALockFileOfOursAndLeavesAnythingElseAtTheNameAlone) {
    const std::string stale = "process 7, karvex -fix game, started 01/01/2026 00:00:00\n";
    auto file = [](const std::string& bytes) {
        return [bytes](const TempDir& d) { ASSERT_TRUE(WriteFileBytes(d / "game/karvex.lock", bytes)); };
    };
    const TNameCase kCases[] = {
        {"no lock file", [](const TempDir&) {}, true, false},
        {"the lock file of a killed run", file(stale), true, false},
        {"the lock file of a killed Windows run", file("process 7, karvex.exe mod.kvx, started x\r\n"), true, false},
        {"a file of the user's", file("my notes\n"), false, false},
        {"a file of the user's that names karvex", file("karvex, process 7\n"), false, false},
        {"an empty file", file(""), false, false},
        {"a read-only file of the user's",
         [](const TempDir& d) {
             ASSERT_TRUE(WriteFileBytes(d / "game/karvex.lock", "my notes\n"));
             fs::permissions(d / "game/karvex.lock", fs::perms::owner_read);
         },
         false, false},
        {"a hard link to a file outside that reads like a lock file",
         [&](const TempDir& d) {
             ASSERT_TRUE(WriteFileBytes(d / "outside/old.lock", stale));
             fs::create_hard_link(d / "outside/old.lock", d / "game/karvex.lock");
         },
         false, false},
        {"a folder",
         [](const TempDir& d) {
             ASSERT_EQ(platform::CreateDirectoryLevel(d / "game/karvex.lock"), platform::IoStatus::Ok);
             ASSERT_TRUE(WriteFileBytes(d / "game/karvex.lock/inside.txt", "inside"));
         },
         false, false},
        {"a symbolic link to a file outside that reads like a lock file",
         [&](const TempDir& d) {
             ASSERT_TRUE(WriteFileBytes(d / "outside/old.lock", stale));
             fs::create_symlink(d / "outside/old.lock", d / "game/karvex.lock");
         },
         false, true},
        {"a symbolic link to nothing",
         [](const TempDir& d) { fs::create_symlink(d / "outside/none.lock", d / "game/karvex.lock"); }, false, true},
    };
    const std::string fat = ReadFileBytes(dir / "game/fifa.fat");
    for (const TNameCase& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.needsSymlinks && platform::HostIsWindows()) continue;  // symbolic links are made by the POSIX tests
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        c.make(dir);
        const auto before = Folder();

        const testsupport::KarvexRun run = testsupport::RunKarvex({"-fix", "game"}, dir.path(), prefix.Env());
        if (c.takenOver) {
            EXPECT_EQ(run.exitCode, 0) << run.console;
            EXPECT_TRUE(platform::FileExists(dir / "game/zdata_00.bh"));
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "game/karvex.lock")));
        } else {
            const std::string expected =
                Transcript("FATAL   karvex.lock in game is not Karvex's lock file; nothing was changed, move it out "
                           "of the folder and run again\n");
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(MaskTimes(run.console), expected);
            EXPECT_EQ(MaskTimes(run.log), scripttest::Crlf(expected));
            // Nothing at all changed: the name, what it points to, the game.
            EXPECT_EQ(Folder(), before);
            EXPECT_EQ(ReadFileBytes(dir / "game/fifa.fat"), fat);
        }
    }
}

// A script turned away by another run's lock has carried out none of its
// lines: not the copies, folders and emptied backup folders before its
// "mountfs", "createbig" or "fixfs" line, nor anything after it.
TEST_F(RunLockName, AScriptTurnedAwayByAnotherRunsLockHasDoneNothingAtAll) {
    const struct {
        const char* held;  // the folder another run holds
        const char* script;
        const char* made;  // what the script's first lines make when it runs
    } kCases[] = {
        {"game",
         "-cp game\\copied.txt, src.txt\n"
         "-mkdir game\\newdir\n"
         "mountfs game\n"
         "-a data/x.txt, src.txt\n",
         "game/newdir"},
        {"arch",
         "-mkdir made\n"
         "createbig arch\\new.big, n\n"
         "-a x.txt, src.txt, n\n",
         "made"},
        {"game",
         "makebackup backup\n"
         "-cp backup\\fifa.fat, game\\fifa.fat\n"
         "fixfs game\n",
         "backup/fifa.fat"},
        {"game",
         "-mkdir made\n"
         "set $g$, game\n"
         "if exists{src.txt} == true\n"
         "mountfs $g$\n"
         "endif\n"
         "-a data/x.txt, src.txt\n",
         "made"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        Write("mod.kvx", c.script);
        {
            platform::RunLock::Result result = platform::RunLock::Result::Failed;
            platform::RunLock held = Acquire(dir / c.held, &result);
            ASSERT_EQ(result, platform::RunLock::Result::Held);
            const auto before = Folder();
            Expect("mod.kvx", 1,
                   "FATAL   Another Karvex run is changing " + std::string(c.held) + " (" + kDescription +
                       "); nothing was changed, run again when it has ended\n");
            EXPECT_EQ(Folder(), before);
        }
        // Once the folder is free, the same script does its work.
        EXPECT_EQ(Run("mod.kvx").exitCode, 0);
        EXPECT_TRUE(fs::exists(dir / c.made)) << c.made;
    }
}

}  // namespace
