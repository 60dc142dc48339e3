// Colours on a terminal, run as the real program under a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "ScriptSupport.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// "script" (util-linux) runs a command with a pseudo-terminal as its
// standard output and copies what it writes.
const char* const kScript = "/usr/bin/script";

class ConsoleColours : public testing::Test {
protected:
    void SetUp() override {
        if (platform::HostIsWindows()) GTEST_SKIP() << "the Windows console colours through its own calls, not codes";
        if (!platform::FileExists(kScript)) GTEST_SKIP() << "util-linux's script is not installed";
        scripttest::InstallGames(prefix);
        ASSERT_TRUE(testsupport::WriteFileBytes(dir / "w.kvx", "-rmdir nothere\r\n"));
    }
    platform::ProcessResult RunOnTerminal(const std::string& args,
                                          std::vector<std::pair<std::string, std::string>> env) {
        const std::string command = std::string("'") + KARVEX_EXE + "' " + args;
        return platform::RunProcess(kScript, {"-qec", command, "/dev/null"}, dir.path(), env);
    }
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
};

}  // namespace

TEST_F(ConsoleColours, WarningsAndFatalsStandOutOnATerminalOnly) {
    struct Case {
        const char* what;
        const char* noColor;  // nullptr: unset
        bool coloured;
    };
    const Case cases[] = {
        {"a terminal", nullptr, true},
        {"NO_COLOR empty", "", true},
        {"NO_COLOR set", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto env = prefix.Env();
        if (c.noColor) env.emplace_back("NO_COLOR", c.noColor);
        // Removing a folder that is not there is a WARNING; a script without tasks ends with a FATAL.
        auto run = RunOnTerminal("w.kvx", env);
        ASSERT_TRUE(run.started);
        const bool yellow = run.output.find("\x1b[1;33mWARNING   ") != std::string::npos;
        const bool red = run.output.find("\x1b[1;31mFATAL   ") != std::string::npos;
        EXPECT_EQ(yellow, c.coloured) << run.output;
        EXPECT_EQ(red, c.coloured) << run.output;
        // Only those two lines: every other line, the statistics included, stays plain.
        size_t codes = 0;
        for (size_t at = run.output.find('\x1b'); at != std::string::npos; at = run.output.find('\x1b', at + 1)) ++codes;
        EXPECT_EQ(codes, c.coloured ? 4u : 0u) << run.output;
        // The log never holds a colour.
        const std::string log = testsupport::ReadFileBytes(dir / "karvex.log");
        EXPECT_NE(log.find("WARNING   "), std::string::npos) << log;
        EXPECT_NE(log.find("FATAL   "), std::string::npos) << log;
        EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    }
}
