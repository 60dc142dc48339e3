// The native program and the Windows program under Wine see one run lock:
// each is turned away from a game folder the other holds, having written
// nothing, and takes it once the other has let it go.
// Built into the native tests only; needs the Windows build
// (-DKARVEX_WIN_BUILD_DIR) and Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/RunLock.h"

using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

class RunLockWine : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(KARVEX_WIN_BUILD).empty())
            GTEST_SKIP() << "needs the Windows build: configure with -DKARVEX_WIN_BUILD_DIR=<its build folder>";
        if (std::string(KARVEX_WINE_RUN).empty())
            GTEST_SKIP() << "Wine was not found when the build was configured: install Debian's wine64";
        for (const std::string& exe : {WinExe(), WinLockTool()})
            ASSERT_TRUE(platform::FileExists(exe)) << exe << " is missing: build the Windows build first";
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
        ASSERT_TRUE(WriteFileBytes(dir / "game/fifa.fat", gamefolder::FatBytes(gamefolder::NewNames(), {})));
        ASSERT_TRUE(WriteFileBytes(dir / "game/zdata_00.big", bigfixture::Archive({{"a.txt", "aa"}})));
        fat = ReadFileBytes(dir / "game/fifa.fat");
        // Wine's own services start with the first program of a prefix and
        // outlive it, keeping its output handles: started first, with their
        // output thrown away, they hold no pipe of the test's.
        (void)platform::RunProcess("/bin/sh", {"-c", "\"$0\" wineboot >/dev/null 2>&1", KARVEX_WINE_RUN}, dir.path());
    }
    // The native program reads the registry of the prefix Wine runs in.
    static std::vector<std::pair<std::string, std::string>> Prefix() { return {{"WINEPREFIX", KARVEX_WINE_PREFIX}}; }
    static std::string WinExe() { return std::string(KARVEX_WIN_BUILD) + "/karvex.exe"; }
    static std::string WinLockTool() { return std::string(KARVEX_WIN_BUILD) + "/tests/karvex_locktool.exe"; }

    // karvex.exe under Wine in the test folder.
    testsupport::KarvexRun UnderWine(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {WinExe()};
        all.insert(all.end(), args.begin(), args.end());
        const platform::ProcessResult r = platform::RunProcess(KARVEX_WINE_RUN, all, dir.path());
        EXPECT_TRUE(r.started);
        testsupport::KarvexRun run;
        run.exitCode = r.exitCode;
        run.console = testsupport::Unix(r.output);
        run.log = ReadFileBytes(dir / "karvex.log");
        return run;
    }
    // The run ended with this FATAL as its only message, and changed nothing.
    void ExpectTurnedAway(const testsupport::KarvexRun& run, const std::string& holder) const {
        EXPECT_EQ(run.exitCode, 1);
        const std::string fatal = "FATAL   Another Karvex run is changing game (" + holder +
                                  "); nothing was changed, run again when it has ended\n";
        EXPECT_NE(run.console.find(testsupport::kBanner + fatal + "\nStatisics \n"), std::string::npos) << run.console;
        EXPECT_EQ(ReadFileBytes(dir / "game/fifa.fat"), fat);
        EXPECT_FALSE(platform::FileExists(dir / "game/zdata_00.bh"));
    }

    TempDir dir;
    std::string fat;
};

TEST_F(RunLockWine, TheWindowsProgramIsTurnedAwayFromAFolderTheNativeOneHolds) {
    const std::string holder = "process 42, karvex -fix game, started 13/12/2026 10:03:15";
    {
        platform::RunLock::Result result = platform::RunLock::Result::Failed;
        std::string ignored;
        platform::RunLock lock = platform::RunLock::Acquire(dir / "game", holder, &result, &ignored);
        ASSERT_EQ(result, platform::RunLock::Result::Held);
        ExpectTurnedAway(UnderWine({"-fix", "game"}), holder);
        // The Windows build's own lock, taken directly, is refused as well.
        const platform::ProcessResult tool =
            platform::RunProcess(KARVEX_WINE_RUN, {WinLockTool(), "game", "process 1, karvex"}, dir.path());
        EXPECT_EQ(tool.exitCode, 1);
        EXPECT_EQ(testsupport::Unix(tool.output), "busy " + holder + "\n");
    }
    const testsupport::KarvexRun run = UnderWine({"-fix", "game"});
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_TRUE(platform::FileExists(dir / "game/zdata_00.bh"));
    EXPECT_FALSE(platform::FileExists(dir / "game/karvex.lock"));
}

TEST_F(RunLockWine, TheNativeProgramIsTurnedAwayFromAFolderTheWindowsOneHolds) {
    const std::string holder = "process 4242, karvex.exe -fix game, started 13/12/2026 10:03:15";
    {
        platform::ChildProcess windows =
            platform::ChildProcess::Start(KARVEX_WINE_RUN, {WinLockTool(), "game", holder}, dir.path());
        ASSERT_TRUE(windows.Started());
        // The tool says so once it holds the folder, and holds it until its input ends.
        ASSERT_EQ(windows.ReadLine(), "held");
        ExpectTurnedAway(RunKarvex({"-fix", "game"}, dir.path(), Prefix()), holder);
        platform::RunLock::Result result = platform::RunLock::Result::Failed;
        std::string seen;
        platform::RunLock lock = platform::RunLock::Acquire(dir / "game", "process 1, karvex", &result, &seen);
        EXPECT_EQ(result, platform::RunLock::Result::Busy);
        EXPECT_EQ(seen, holder + "\r\n");
        EXPECT_EQ(windows.Finish(), 0);
    }
    EXPECT_FALSE(platform::FileExists(dir / "game/karvex.lock"));
    const testsupport::KarvexRun run = RunKarvex({"-fix", "game"}, dir.path(), Prefix());
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_TRUE(platform::FileExists(dir / "game/zdata_00.bh"));
}

// Wine shows a Unix symbolic link as the file it points to, a plain file
// with no reparse point: the Windows program still leaves it, and every
// other thing at the name that is not its lock file, untouched.
TEST_F(RunLockWine, TheWindowsProgramLeavesLinksAndTheUsersFilesAtTheNameAlone) {
    namespace fs = std::filesystem;
    const std::string stale = "process 7, karvex.exe -fix game, started 01/01/2026 00:00:00\r\n";
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "outside"), platform::IoStatus::Ok);
    const struct {
        const char* what;
        std::function<void()> make;
    } kCases[] = {
        {"a file of the user's", [&] { ASSERT_TRUE(WriteFileBytes(dir / "game/karvex.lock", "my notes\r\n")); }},
        {"a symbolic link to a file outside that reads like a lock file",
         [&] {
             ASSERT_TRUE(WriteFileBytes(dir / "outside/old.lock", stale));
             fs::create_symlink(dir / "outside/old.lock", dir / "game/karvex.lock");
         }},
        {"a symbolic link to nothing", [&] { fs::create_symlink(dir / "outside/none", dir / "game/karvex.lock"); }},
        {"a hard link to a file outside that reads like a lock file",
         [&] {
             ASSERT_TRUE(WriteFileBytes(dir / "outside/old.lock", stale));
             fs::create_hard_link(dir / "outside/old.lock", dir / "game/karvex.lock");
         }},
        {"a folder", [&] { ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game/karvex.lock"), platform::IoStatus::Ok); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        c.make();
        const fs::file_status name = fs::symlink_status(dir / "game/karvex.lock");
        const std::string outside = ReadFileBytes(dir / "outside/old.lock");

        const testsupport::KarvexRun run = UnderWine({"-fix", "game"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.console.find("\nFATAL   karvex.lock in game is not Karvex's lock file; nothing was changed, "
                                   "move it out of the folder and run again\n"),
                  std::string::npos)
            << run.console;
        EXPECT_EQ(ReadFileBytes(dir / "game/fifa.fat"), fat);
        EXPECT_FALSE(platform::FileExists(dir / "game/zdata_00.bh"));
        EXPECT_EQ(fs::symlink_status(dir / "game/karvex.lock").type(), name.type());
        EXPECT_EQ(ReadFileBytes(dir / "outside/old.lock"), outside);
        if (fs::is_regular_file(dir / "outside/old.lock")) {
            EXPECT_EQ(fs::hard_link_count(dir / "outside/old.lock"),
                      fs::symlink_status(dir / "game/karvex.lock").type() == fs::file_type::regular ? 2u : 1u);
        }

        fs::remove_all(dir / "game/karvex.lock");
        fs::remove_all(dir / "outside/old.lock");
    }
}

}  // namespace
