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
using testsupport::Statistics;

namespace {
const char* kUsage =
    "\n"
    "Main usage:\n"
    "Karvex.exe <script file>                    execute Karvex script\n"
    "\n"
    "Working with FS:\n"
    "Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big\n"
    "Karvex.exe -r[:N] <FS dir> <filename> [-c]  replace file in zdata_N.big\n"
    "Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big\n"
    "Karvex.exe -e <FS dir> <filename>           export file from FS\n"
    "Karvex.exe -del <FS dir> <filename>         delete file from FS\n"
    "Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files\n"
    "Karvex.exe -createfs <FS dir> <filename>    compile all files in path into FS\n"
    "Karvex.exe -depackfs <FS dir> <path>        extract all files into path\n"
    "Karvex.exe -l <FS dir> [<file>]             get file list [into file]\n"
    "\n"
    "Working with BIGs:\n"
    "Karvex.exe -a <bigfile> <filename> [-c]     add file into bigfile\n"
    "Karvex.exe -r <bigfile> <filename> [-c]     replace file in bigfile\n"
    "Karvex.exe -ar <bigfile> <filename> [-c]    add or replace file in bigfile\n"
    "Karvex.exe -e <bigfile> <filename>          export file from bigfile\n"
    "Karvex.exe -del <bigfile> <filename>        delete file from bigfile\n"
    "Karvex.exe -createbig <bigfile> [filename]  create new big with file added\n"
    "Karvex.exe -depackbig <bigfile> [filename]  extract all files from bigfile\n"
    "Karvex.exe -l <bigfile> [filename]          get file list [into file]\n"
    "\n"
    "Misc stuff:\n"
    "Karvex.exe -compress <filename>             compress file\n"
    "Karvex.exe -decompress <filename>           decompress file\n"
    "\n"
    "Note:\n"
    "<FS dir> is the directory where \n"
    "fifa.fat and zdata_xx.big files are located.\n"
    "Use \"-c\" to compress files\n"
    "Use \"-u\" at the end for UEFA CL 04/05\n"
    "Predefined variables can be used from command line:\n"
    "$dir_fifa2005$, $dir_tcm2005$, $dir_uefa2005$\n"
    "These variables are install directories taken from registry\n"
    "\n";



// The engine's creation reads four registry values and counts one message for
// each: with the three games installed and the documents folder known, four
// NOTEs that are counted but not shown.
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
