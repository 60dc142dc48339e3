// Script files run through the real program: the predefined variables read
// from the test prefix's registry, "set", and the expression forms.
#include <gtest/gtest.h>

#include "ScriptSupport.h"
#include "platform/Registry.h"

using scripttest::NoActions;
using scripttest::ScriptTest;
using scripttest::Transcript;

namespace {
class ScriptVariables : public ScriptTest {};
}  // namespace

TEST_F(ScriptVariables, PredefinedVariablesComeFromTheRegistryAndSetOverridesThem) {
    const std::string docs = scripttest::PersonalFolder();
    ASSERT_FALSE(docs.empty());
    Write("vars.kvx",
          "trace $dir_fifa2005$\n"
          "trace $dir_uefa2005$\n"
          "trace $dir_tcm2005$\n"
          "trace $mydocumentsfolder$\n"
          "set $dir_fifa2005$, d:\\fifa\n"
          "trace $dir_fifa2005$ again\n"
          "set $reg$, registry{hkey_local_machine:software\\ea sports\\fifa 2005:install dir}\n"
          "trace $reg$\n"
          "SET $DOCS$, REGISTRY{HKEY_CURRENT_USER : Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
          "Folders : Personal}\n"
          "set $none$, registry{hkey_local_machine:software\\karvex tests\\script variables:nothing}\n"
          "trace [$none$]\n"
          "set $other$, registry{hkey_users:x:y}\n"
          "trace $other$\n"
          "set $copy$, $reg$\n"
          "set $reg$, changed\n"
          "trace $copy$ / $reg$ / $undefined$\n");
    Expect("vars.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading vars.kvx\n"
           "TRACE   Parsing script: Line 1: C:\\Program Files\\EA SPORTS\\FIFA 2005\n"
           "TRACE   Parsing script: Line 2: C:\\Games\\UEFA CL 2004-2005\n"
           "TRACE   Parsing script: Line 3: D:\\TCM 2005\n"
           "TRACE   Parsing script: Line 4: " + docs + "\n"
           "TRACE   Parsing script: Line 6: d:\\fifa again\n"
           "NOTE   Parsing script: Line 7: Registry value is 'C:\\Program Files\\EA SPORTS\\FIFA 2005'\n"
           "TRACE   Parsing script: Line 8: C:\\Program Files\\EA SPORTS\\FIFA 2005\n"
           "NOTE   Parsing script: Line 9: Registry value is '" + docs + "'\n"
           "WARNING   Parsing script: Line 10: Registry value is empty\n"
           "TRACE   Parsing script: Line 11: []\n"
           "NOTE   Parsing script: Line 12: Registry value is 'registry{hkey_users:x:y}'\n"
           "TRACE   Parsing script: Line 13: registry{hkey_users:x:y}\n"
           "TRACE   Parsing script: Line 16: C:\\Program Files\\EA SPORTS\\FIFA 2005 / changed / $undefined$\n" +
               NoActions("vars.kvx", 17));
}

// The key is written into the registry the program reads: directly on Windows, and otherwise into
// the test prefix by pointing WINEPREFIX at it for the write.
TEST_F(ScriptVariables, RegistryValuesWrittenForTheTestAreRead) {
    // A key of this test's own, written through the registry API of this build.
    const std::string key = "SOFTWARE\\Karvex Tests\\Script Variables\\Written";
    // The Wine branch uses EXPECT rather than ASSERT, so a failed write does not return before
    // WINEPREFIX is restored.
    if (platform::HostIsWindows()) {
        ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, key, "Path", "E:\\Mods\\Kits"),
                  platform::RegStatus::Ok);
    } else {
        // The previous value is kept so that later registry calls in this process use the same
        // prefix as before.
        const std::string old = platform::GetEnv("WINEPREFIX");
        platform::SetEnv("WINEPREFIX", prefix.path());
        EXPECT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, key, "Path", "E:\\Mods\\Kits"),
                  platform::RegStatus::Ok);
        platform::SetEnv("WINEPREFIX", old);
    }
    Write("written.kvx",
          "set $kits$, registry{hkey_local_machine:software\\karvex tests\\script variables\\written:path}\n"
          "if $kits$ == E:\\Mods\\Kits\n"
          "trace skipped: the script text is lowercase\n"
          "endif\n"
          "trace $kits$\\home.fsh\n");
    // The note shows the left side expanded in its original case and the right side lowercased.
    Expect("written.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading written.kvx\n"
           "NOTE   Parsing script: Line 1: Registry value is 'E:\\Mods\\Kits'\n"
           "NOTE   Parsing script: Line 2: \"E:\\Mods\\Kits == e:\\mods\\kits\" is false\n"
           "TRACE   Parsing script: Line 5: E:\\Mods\\Kits\\home.fsh\n" +
               NoActions("written.kvx", 6));
}

TEST_F(ScriptVariables, OpenCasesGiveAWarningAndAnEmptyValue) {
    Write("open.kvx",
          "set $a$, registry\n"
          "set $b$, registry{hkey_current_user:software}\n"
          "set $c$, integer{12abc}\n"
          "set $d$\n"
          "set $e$, integer{ -42}\n"
          "set $f$, integer{}\n"
          "set $g$, string{a,b}\n"
          "set ,\n"
          "trace [$a$][$b$][$c$][$d$][$e$][$f$][$g$]\n");
    Expect("open.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading open.kvx\n"
           "WARNING   Parsing script: Line 1: Registry reference expected as registry{root:key:value}, "
           "got 'registry'\n"
           "WARNING   Parsing script: Line 1: Registry value is empty\n"
           "WARNING   Parsing script: Line 2: Registry reference expected as registry{root:key:value}, "
           "got 'registry{hkey_current_user:software}'\n"
           "WARNING   Parsing script: Line 2: Registry value is empty\n"
           "WARNING   Parsing script: Line 3: Integer expected, got \"12abc\"\n"
           "WARNING   Parsing script: Line 4: No value given for $d$. It is set empty\n"
           "WARNING   Parsing script: Line 6: Integer expected, got \"\"\n"
           "WARNING   Parsing script: Line 8: Set failed: no variable name given\n"
           "TRACE   Parsing script: Line 9: [][][][][-42][][a]\n" +
               NoActions("open.kvx", 10));
}

// A number right after "|" is read for any action word. A non-number or 100 gives a warning, but
// the action still runs with its text. 99 is accepted. A bar after a blank stays part of the text.
TEST_F(ScriptVariables, ArchiveNumbersAfterABarAreReadForEveryActionWord) {
    Write("numbers.kvx",
          "trace|3 three\n"
          "trace|x letter\n"
          "trace|100 hundred\n"
          "trace|99 ninety-nine\n"
          "trace | 5 bar after a blank is part of the text\n"
          "unknown|-7 negative\n");
    Expect("numbers.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading numbers.kvx\n"
           "TRACE   Parsing script: Line 1: three\n"
           "WARNING   Parsing script: Line 2: Integer expected, got \"x\"\n"
           "TRACE   Parsing script: Line 2: letter\n"
           "WARNING   Parsing script: Line 3: Integer <99 expected, got \"100\"\n"
           "TRACE   Parsing script: Line 3: hundred\n"
           "TRACE   Parsing script: Line 4: ninety-nine\n"
           "TRACE   Parsing script: Line 5: | 5 bar after a blank is part of the text\n" +
               scripttest::UnknownAction(6, "unknown") + NoActions("numbers.kvx", 7));
}

namespace {
// A prefix without the games: their variables are empty.
class ScriptWithoutGames : public testing::Test {
protected:
    // dir is declared before prefix so it is constructed first; prefix is built inside it.
    testsupport::TempDir dir;
    // The prefix's registry holds only the Personal shell folder, so no game directory can be
    // found.
    testsupport::FakePrefix prefix{dir};
};
}  // namespace

// The script is written and run directly rather than through ScriptTest, so the run sees this
// fixture's game-less prefix.
TEST_F(ScriptWithoutGames, GamesThatAreNotInstalledGiveEmptyVariables) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "the Wine registry of the Windows build's tests holds the games";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "none.kvx", "trace [$dir_fifa2005$][$dir_tcm2005$]\n"));
    auto run = testsupport::RunKarvex({"none.kvx"}, dir.path(), prefix.Env());
    // The three "Registry value is empty" warnings and the note of the look-ups at start are not shown nor counted.
    const std::string expected = Transcript(
        "NOTE   Parsing script: Line 1: Loading none.kvx\n"
        "TRACE   Parsing script: Line 1: [][]\n" +
            NoActions("none.kvx", 2));
    EXPECT_EQ(run.exitCode, 1);
    // MaskTimes turns the run's time and date into the placeholders the expected transcript uses.
    EXPECT_EQ(testsupport::MaskTimes(run.console), expected);
}

// A DWORD value gives a not-text warning followed by an empty value. The str(2) value is returned
// as text, with %USERPROFILE% left unexpanded.
TEST_F(ScriptWithoutGames, ARegistryValueThatIsNotTextGivesAWarning) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "the registry API of this build writes text values only";
    // The extra key is appended to the prefix's user.reg so the Personal entry stays. In the file
    // format a doubled backslash stands for one backslash of the key path.
    std::string user = testsupport::ReadFileBytes(prefix.path() + "/user.reg");
    user += "\n[Software\\\\Karvex Tests\\\\Types] 1700000000\n\"Number\"=dword:00000010\n"
            "\"Expand\"=str(2):\"%USERPROFILE%\\\\Kits\"\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(prefix.path() + "/user.reg", user));
    ASSERT_TRUE(testsupport::WriteFileBytes(
        dir / "types.kvx",
        "set $n$, registry{hkey_current_user:software\\karvex tests\\types:number}\n"
        "set $x$, registry{hkey_current_user:software\\karvex tests\\types:expand}\n"
        "trace [$n$][$x$]\n"));
    auto run = testsupport::RunKarvex({"types.kvx"}, dir.path(), prefix.Env());
    const std::string expected = Transcript(
        "NOTE   Parsing script: Line 1: Loading types.kvx\n"
        "WARNING   Parsing script: Line 1: Registry value 'number' of key 'software\\karvex tests\\types' is not text\n"
        "WARNING   Parsing script: Line 1: Registry value is empty\n"
        "NOTE   Parsing script: Line 2: Registry value is '%USERPROFILE%\\Kits'\n"
        "TRACE   Parsing script: Line 3: [][%USERPROFILE%\\Kits]\n" +
            NoActions("types.kvx", 4));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(testsupport::MaskTimes(run.console), expected);
}
