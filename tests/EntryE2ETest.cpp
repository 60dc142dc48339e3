// The real program, run in a fresh folder: console, karvex.log and exit code.
#include <gtest/gtest.h>

#include "ScriptSupport.h"
#include "TestSupport.h"

using testsupport::MaskTimes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::Unix;

using testsupport::Crlf;
using testsupport::kBanner;
using testsupport::kUsage;
using testsupport::Statistics;

namespace {

// The three games are installed and the documents folder is known; the
// registry look-ups of the engine's creation are neither shown nor counted.
class Entry : public testing::Test {
protected:
    void SetUp() override { scripttest::InstallGames(prefix); }
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
};
}  // namespace

TEST_F(Entry, NoArgumentsPrintsHintAndUsageAndExitsOne) {
    auto run = RunKarvex({}, dir.path(), prefix.Env());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, std::string(kBanner) + "Please specify a script file!\n" + kUsage);
    // The log has the banner and the usage, in CR LF lines, but not the hint and no statistics.
    EXPECT_EQ(run.log, Crlf(std::string(kBanner) + kUsage));
}

TEST_F(Entry, AnUnknownOptionIsTakenAsAScriptFile) {
    // A missing script is the script engine's warning, then a FATAL that
    // names the current folder: nothing is done.
    auto run = RunKarvex({"-x"}, dir.path(), prefix.Env());
    EXPECT_EQ(run.exitCode, 1);
    const std::string here = platform::HostIsWindows() ? platform::MakeAbsolute(dir.path()) : dir.path();
    std::string expected = std::string(kBanner) +
                           "NOTE   Parsing script: Line 1: Loading -x\n"
                           "WARNING   Parsing script: Line 1: File not found: -x\n"
                           "FATAL   Script file not found: -x (current folder: " + here + ")\n" +
                           Statistics(1, 1, 1);
    EXPECT_EQ(MaskTimes(run.console), expected);
    EXPECT_EQ(MaskTimes(run.log), Crlf(expected));
}

TEST_F(Entry, CapitalOptionWordsAreScriptNames) {
    // No script of that name exists here: exit code 1.
    auto run = RunKarvex({"-A", "x", "y"}, dir.path(), prefix.Env());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Loading -A\n"), std::string::npos) << run.console;
}

TEST_F(Entry, OperationsOnATargetThatIsNeitherFolderNorFileEndBeforeAnythingRuns) {
    for (const char* option : {"-a", "-r:3", "-ar", "-e", "-del"}) {
        auto run = RunKarvex({option, "nowhere", "x.txt", "out.txt"}, dir.path(), prefix.Env());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(MaskTimes(run.console), std::string(kBanner) + "FATAL   nowhere not found\n" + Statistics(0, 0, 1))
            << option;
    }
}

TEST_F(Entry, AnExistingLogIsReplaced) {
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "karvex.log", std::string(5000, 'x')));
    auto run = RunKarvex({}, dir.path(), prefix.Env());
    EXPECT_EQ(run.log, Crlf(std::string(kBanner) + kUsage));
}
