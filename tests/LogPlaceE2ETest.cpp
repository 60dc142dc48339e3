// Where karvex.log goes when the current folder cannot take it, run as the
// real program.
#include <gtest/gtest.h>

#include <string>

#include "ScriptSupport.h"
#include "TestSupport.h"
#include "compress/fifaComprFile.h"

using testsupport::RunKarvex;
using testsupport::TempDir;

namespace {

// The fixed start of the warning line. The test counts it to check that the warning appears only
// once, and MovedLogPath begins its search at it.
const char* const kMoved = "WARNING   karvex.log can't be written in ";

// The path the run's WARNING names as its log, or "" when there is none.
std::string MovedLogPath(const std::string& console) {
    // The warning line goes on with the folder and a reason in brackets, then this tail, then the
    // path. For example, "...written in /w (another program is writing it): this run's log is
    // /t/karvexA.log\n" yields "/t/karvexA.log".
    const std::string tail = "): this run's log is ";
    const size_t start = console.find(kMoved);
    if (start == std::string::npos) return {};
    const size_t at = console.find(tail, start);
    const size_t end = console.find('\n', start);
    // The tail must come before the end of the warning's own line. A tail found on a later line
    // belongs to some other text and gives "".
    if (at == std::string::npos || end == std::string::npos || at > end) return {};
    return console.substr(at + tail.size(), end - at - tail.size());
}

// Each test gets a scratch folder that holds the fake prefix. The run's current folder is work,
// which holds a text file to compress. The native run takes temp as its temporary folder.
class LogPlace : public testing::Test {
protected:
    void SetUp() override {
        scripttest::InstallGames(prefix);
        ASSERT_EQ(platform::CreateDirectoryLevel(work), platform::IoStatus::Ok);
        ASSERT_EQ(platform::CreateDirectoryLevel(temp), platform::IoStatus::Ok);
        // The run is asked to compress kit.txt. Finding it compressed afterwards shows that the
        // run did its work despite the trouble with its log.
        ASSERT_TRUE(testsupport::WriteFileBytes(work + "/kit.txt", "plain text, compressed by the run"));
    }
    // The native program takes its temporary folder from TMPDIR; under
    // Wine the prefix's own temporary folder is used.
    std::vector<std::pair<std::string, std::string>> Env() const {
        auto env = prefix.Env();
        env.emplace_back("TMPDIR", temp);
        return env;
    }
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    // Members are set up in declaration order, so dir must be declared before prefix, work and
    // temp, which are all made from it.
    std::string work = dir / "work";
    std::string temp = dir / "tmp";
};

}  // namespace

TEST_F(LogPlace, ALogTheFolderCannotTakeGoesToTheTemporaryFolderAndTheRunGoesOn) {
    struct Case {
        const char* what;
        bool heldByAnotherRun;  // else a folder stands at the name
        const char* why;
    };
    // A reason is checked only for the held file. The folder case gives no reason text to look
    // for.
    const Case cases[] = {
        {"another run writes karvex.log", true, "another program is writing it"},
        {"a folder is named karvex.log", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handle is declared outside the branch so that it stays open for the whole run. It is
        // closed only after the run, before the file is read back.
        platform::File holder;
        if (c.heldByAnotherRun) {
            ASSERT_TRUE(testsupport::WriteFileBytes(work + "/karvex.log", "the other run's log"));
            holder = platform::File::Open(work + "/karvex.log", platform::File::Mode::ReadWrite);
            ASSERT_TRUE(holder.IsOpen());
        } else {
            // A folder named karvex.log is the other cause: there is no file to open or write at
            // that name at all.
            ASSERT_EQ(platform::CreateDirectoryLevel(work + "/karvex.log"), platform::IoStatus::Ok);
        }
        auto run = RunKarvex({"-compress", "kit.txt"}, work, Env());
        EXPECT_EQ(run.exitCode, 0) << run.console;
        // Said once, and the work is done.
        const size_t first = run.console.find(kMoved);
        ASSERT_NE(first, std::string::npos) << run.console;
        // Searching again from just past the first match proves that the warning was said only
        // once.
        EXPECT_EQ(run.console.find(kMoved, first + 1), std::string::npos) << run.console;
        if (c.why) EXPECT_NE(run.console.find(std::string("(") + c.why + ")"), std::string::npos) << run.console;
        // The warning count is exactly one, so the moved log is the run's only complaint.
        EXPECT_NE(run.console.find("WARNINGS: 1\n"), std::string::npos) << run.console;
        EXPECT_TRUE(IsCompressedFile(work + "/kit.txt")) << run.console;
        // The log named holds the run's lines, the one in the folder is as it was.
        const std::string moved = MovedLogPath(run.console);
        ASSERT_FALSE(moved.empty()) << run.console;
        // Only on the native host does TMPDIR decide the place. The moved log must start with the
        // temp folder followed by "karvex".
        if (!platform::HostIsWindows()) EXPECT_EQ(moved.rfind(temp + "/karvex", 0), 0u) << moved;
        // The moved log, with its line ends turned to Unix ones, holds exactly what the console
        // showed.
        EXPECT_EQ(testsupport::Unix(testsupport::ReadFileBytes(moved)), run.console);
        if (c.heldByAnotherRun) {
            holder.Close();
            EXPECT_EQ(testsupport::ReadFileBytes(work + "/karvex.log"), "the other run's log");
            // Each case cleans up after itself so that the next one starts as SetUp left the
            // folder: no karvex.log, no moved log and an uncompressed kit.txt.
            platform::DeleteFileAt(work + "/karvex.log");
        } else {
            EXPECT_TRUE(platform::DirectoryExists(work + "/karvex.log"));
            platform::DeleteTree(work + "/karvex.log");
        }
        platform::DeleteFileAt(moved);
        ASSERT_TRUE(testsupport::WriteFileBytes(work + "/kit.txt", "plain text, compressed by the run"));
    }
}

TEST_F(LogPlace, ALogThatCanGoNowhereStopsBeforeTheBanner) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "Wine gives its programs the prefix's temporary folder";
    ASSERT_EQ(platform::CreateDirectoryLevel(work + "/karvex.log"), platform::IoStatus::Ok);
    auto env = prefix.Env();
    // TMPDIR names a folder that does not exist, so neither the current folder nor the temporary
    // one can take the log.
    env.emplace_back("TMPDIR", dir / "no such folder");
    auto run = RunKarvex({"-compress", "kit.txt"}, work, env);
    EXPECT_EQ(run.exitCode, 1);
    // The console holds only this line: the run stopped before printing the banner, and kit.txt
    // below stays as it was.
    EXPECT_EQ(run.console, "Karvex stopped: Cannot create file karvex.log\n");
    EXPECT_FALSE(IsCompressedFile(work + "/kit.txt"));
}
