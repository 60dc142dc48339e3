// A player's ordinary mistakes, run as the real program: each ends with a
// message that says what happened and the exit code it deserves, and leaves
// the game, the archives and the user's folders as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

using bigfixture::Archive;
using gamefolder::BhBytes;
using gamefolder::DirectoryOf;
using gamefolder::FatBytes;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::kUsage;

namespace {

// The archive's two entries. The sizes 5 and 2 in Fat() are the byte counts of "hello" and "xx".
const std::vector<bigfixture::Entry> kFiles = {{"data/readme.txt", "hello"}, {"x", "xx"}};

// What "-h" shows after the usage text.
const char* const kMore =
    "More:\n"
    "Karvex.exe -e <FS dir> <filename> <destination>   export file from FS into destination\n"
    "Karvex.exe -e <bigfile> <filename> <destination>  export file from bigfile into destination\n"
    "Karvex.exe -ld <FS dir> [<file>] [-u]             list the files whose fifa.fat entry -fix would change\n"
    "Karvex.exe -ld <bigfile> [filename]               get file list [into file], as -l does\n"
    "Karvex.exe -fix <FS dir> -u                       fix for UEFA CL 04/05\n"
    "Karvex.exe -undo <FS dir> -l                      list the runs -undo can take back, the last first\n"
    "Karvex.exe -undo <FS dir> -forget                 forget the oldest of them and free its space\n"
    "Karvex.exe -h, --help or /?                       show this text\n"
    "Karvex.exe --version                              show the version\n"
    "\n";

class Mistakes : public testing::Test {
protected:
    void SetUp() override {
        scripttest::InstallGames(prefix);
        Make("game");
        Make("nogame");
        Make("home");
        Make("home/Desktop");
        Put("home/Desktop/note.txt", "mine");
        Put("game/fifa.fat", Fat());
        Put("game/zdata_00.big", Archive(kFiles));
        Put("game/zdata_00.bh", BhBytes(DirectoryOf(kFiles)));
        Put("s.big", Archive(kFiles));
        Put("readme.txt", "a text file");
        // The folders a run takes for the user's own: a scratch home, never
        // the real one, and a prefix of the test's own.
        wineprefix = platform::HostIsWindows() ? dir / "wineprefix" : prefix.path();
        if (platform::HostIsWindows()) Make("wineprefix");
        // The assignment replaces, not extends, whatever env held, so the run sees these three
        // variables as its Wine prefix and user folders.
        env = {{"WINEPREFIX", wineprefix}, {"HOME", dir / "home"}, {"USERPROFILE", dir / "home"}};
    }
    // Both helpers assert, so a setup step that fails stops the test at once instead of letting
    // later checks fail for the wrong reason.
    void Make(const std::string& name) { ASSERT_EQ(platform::CreateDirectoryLevel(dir / name), platform::IoStatus::Ok); }
    void Put(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(dir / name, bytes)); }
    static std::string Fat() { return FatBytes({"zdata_00.big"}, {{"data/readme.txt", 0, 5, 0, 0}, {"x", 1, 2, 0, 0}}); }

    // Every run made through Run also checks that the log file mirrors the console. Times are
    // masked on both sides, and the console gets CRLF line ends to match the log.
    testsupport::KarvexRun Run(const std::vector<std::string>& args) {
        auto run = RunKarvex(args, dir.path(), env);
        EXPECT_EQ(MaskTimes(run.log), testsupport::Crlf(MaskTimes(run.console)));
        return run;
    }
    // The game and the stand-alone archive as SetUp made them.
    void ExpectGameWhole(const std::string& row) {
        EXPECT_EQ(ReadFileBytes(dir / "game/fifa.fat"), Fat()) << row;
        EXPECT_EQ(ReadFileBytes(dir / "game/zdata_00.big"), Archive(kFiles)) << row;
        EXPECT_EQ(ReadFileBytes(dir / "game/zdata_00.bh"), BhBytes(DirectoryOf(kFiles))) << row;
        EXPECT_EQ(ReadFileBytes(dir / "s.big"), Archive(kFiles)) << row;
        // The game folder must hold exactly these three names, so a lock file, a work file or a
        // new archive left by a run fails the check.
        EXPECT_EQ(bigfixture::Listing(dir / "game"),
                  (std::vector<std::string>{"fifa.fat", "zdata_00.bh", "zdata_00.big"}))
            << row;
    }

    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    std::string wineprefix;
    std::vector<std::pair<std::string, std::string>> env;
};

// Every line of lines is a whole line of the console.
void ExpectLines(const std::string& console, const std::vector<std::string>& lines, const std::string& row) {
    // Putting "\n" before the console lets the first line match like any other. Needing "\n" on
    // both sides makes only whole lines match, so "FATAL   Nothing found: game" does not match
    // inside "FATAL   Nothing found: games".
    for (const std::string& line : lines)
        EXPECT_NE(("\n" + console).find("\n" + line + "\n"), std::string::npos) << row << ": " << line << "\n" << console;
}

}  // namespace

TEST_F(Mistakes, CommandLineMistakesEndWithTheirMessageAndExitCodeAndChangeNothing) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;
    };
    // One line of the usage text. Its presence shows that the usage was printed before the FATAL
    // line.
    const std::string usageFix = "Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files";
    // Each row gives the arguments, the exit code and lines that must each appear whole. The -ar:3
    // row shows that the message repeats the switch as typed, ":3" included, while its usage line
    // shows the general "-ar[:N]".
    const Row rows[] = {
        {{"-fix", "nogame"}, 1, {"FATAL   No FS found in nogame"}},
        {{"-fix"}, 1, {"Usage:", usageFix, "FATAL   Missing argument <FS dir> for -fix - nothing was done"}},
        {{"-del", "game"},
         1,
         {"Usage:", "Karvex.exe -del <FS dir> <filename>         delete file from FS",
          "Karvex.exe -del <bigfile> <filename>        delete file from bigfile",
          "FATAL   Missing argument <filename> for -del - nothing was done"}},
        {{"-a", "game"},
         1,
         {"Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big",
          "FATAL   Missing argument <filename> for -a - nothing was done"}},
        {{"-ar:3", "game"},
         1,
         {"Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big",
          "FATAL   Missing argument <filename> for -ar:3 - nothing was done"}},
        {{"-e", "game", "data/readme.txt"},
         1,
         {"Karvex.exe -e <FS dir> <filename> <destination>   export file from FS into destination",
          "FATAL   Missing argument <destination> for -e - nothing was done"}},
        {{"-l"}, 1, {"FATAL   Missing argument <FS dir> or <bigfile> for -l - nothing was done"}},
        {{"-ld"},
         1,
         {"Karvex.exe -ld <FS dir> [<file>] [-u]             list the files whose fifa.fat entry -fix would change",
          "FATAL   Missing argument <FS dir> or <bigfile> for -ld - nothing was done"}},
        {{"-undo"},
         1,
         {"Karvex.exe -undo <FS dir> -forget                 forget the oldest of them and free its space",
          "FATAL   Missing argument <FS dir> for -undo - nothing was done"}},
        {{"-createbig"}, 1, {"FATAL   Missing argument <bigfile> for -createbig - nothing was done"}},
        {{"-depackbig", "s.big"}, 1, {"FATAL   Missing argument <path> for -depackbig - nothing was done"}},
        {{"-compress"}, 1, {"FATAL   Missing argument <filename> for -compress - nothing was done"}},
        // Outputs that would land on what the run reads.
        {{"-e", "game", "data/readme.txt", "game/fifa.fat"},
         1,
         {"WARNING   BIGs work: Can't extract 'data/readme.txt' to game/fifa.fat - it is fifa.fat of the game in game"}},
        {{"-e", "game", "data/readme.txt", "GAME\\zdata_00.bh"},
         1,
         {"WARNING   BIGs work: Can't extract 'data/readme.txt' to game\\zdata_00.bh - it is zdata_00.bh of the game "
          "in game"}},
        {{"-e", "s.big", "x", "./s.big"},
         1,
         {"WARNING   BIGs work: Can't extract 'x' to ./s.big - it is the archive s.big this run works on"}},
        {{"-l", "game", "game/zdata_00.big"},
         1,
         {"WARNING   The list is not written to game/zdata_00.big - it is zdata_00.big of the game in game"}},
        {{"-l", "game", "game/fifa.fat"},
         1,
         {"WARNING   The list is not written to game/fifa.fat - it is fifa.fat of the game in game"}},
        {{"-l", "s.big", "s.big"}, 1, {"WARNING   The list is not written to s.big - it is the archive being listed"}},
    };
    for (const Row& row : rows) {
        std::string name;
        // The arguments joined by spaces name the row in every failure message.
        for (const std::string& a : row.args) name += a + " ";
        auto run = Run(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << name << "\n" << run.console;
        ExpectLines(run.console, row.lines, name);
        // The game and s.big are checked after every row, not just once at the end, so the row
        // that harmed them is the one reported.
        ExpectGameWhole(name);
    }
    // No file was made by any of them.
    std::vector<std::string> left = {"game", "home", "karvex.log", "nogame", "readme.txt", "s.big"};
    // The prefix folder's name is inserted where it keeps the list sorted. On the native host,
    // "prefix" goes at index 4, between "nogame" and "readme.txt". Under Windows, "wineprefix"
    // sorts after "s.big" and goes at the end.
    left.insert(platform::HostIsWindows() ? left.end() : left.begin() + 4,
                platform::HostIsWindows() ? "wineprefix" : "prefix");
    EXPECT_EQ(bigfixture::Listing(dir.path()), left);
}

TEST_F(Mistakes, HelpAndVersionAreAnswersNotScripts) {
    for (const char* word : {"-h", "--help", "/?"}) {
        auto run = Run({word});
        EXPECT_EQ(run.exitCode, 0) << word;
        // All three help words print the same thing: the banner, the usage text and kMore, with
        // exit code 0.
        EXPECT_EQ(run.console, std::string(testsupport::kBanner) + kUsage + kMore) << word;
    }
    auto run = Run({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, std::string(testsupport::kBanner) + "Karvex " + KARVEX_TEST_VERSION + "\n");
}

TEST_F(Mistakes, AScriptThatDoesNotExistIsFatalAndNamesTheCurrentFolder) {
    auto run = Run({"nosuch.kvx"});
    EXPECT_EQ(run.exitCode, 1);
    // Only the last part of the test folder's path is checked. It is enough to show that the
    // message names the current folder.
    const std::string folder = platform::ExtractFileName(dir.path());
    ExpectLines(MaskTimes(run.console),
                {"WARNING   Parsing script: Line 1: File not found: nosuch.kvx"}, "nosuch.kvx");
    EXPECT_NE(run.console.find("FATAL   Script file not found: nosuch.kvx (current folder: "), std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find(folder + ")\n"), std::string::npos) << run.console;
    // No "Mounting FS" line means the run stopped before it touched any game.
    EXPECT_EQ(run.console.find("Mounting FS"), std::string::npos) << run.console;
}

TEST_F(Mistakes, ScriptsNeverEmptyOrDeleteAGameOrTheUsersFolders) {
    struct Row {
        std::string line;
        std::string message;
    };
    // Relative names: script lines are lowercased, the test's folder may not be.
    const std::string prefixName = platform::HostIsWindows() ? "wineprefix" : "prefix";
    // Each row pairs one script line with the refusal it must draw. The cases are a folder that
    // holds a game, the home folder, its Desktop and the Wine prefix.
    std::vector<Row> rows = {
        {"makebackup game", "No backup will be created - the files of 'game' are not deleted: it holds a game "
                            "(fifa.fat or zdata_*.big)"},
        {"-rmdir game", "'game' is not deleted: it holds a game (fifa.fat or zdata_*.big)"},
        {"-rmdir home", "'home' is not deleted: it is the user's home folder"},
        {"makebackup home/desktop",
         "No backup will be created - the files of 'home/desktop' are not deleted: it is the user's Desktop folder"},
        {"-rmdir " + prefixName, "'" + prefixName + "' is not deleted: it is the Wine prefix"},
    };
    if (!platform::HostIsWindows()) {
        // The registry's folders live in the test's own prefix here.
        Put("prefix/drive_c/users/tester/Documents/save.txt", "a save");
        rows.push_back({"makebackup $mydocumentsfolder$",
                        "No backup will be created - the files of 'C:\\users\\tester\\Documents' are not deleted: it "
                        "is a folder the registry names: a game's install folder or the user's documents"});
        // This path climbs above the user's folder to the root of the drive, which must be refused
        // like any named folder.
        rows.push_back({"-rmdir c:\\users\\tester\\..\\..",
                        "'c:\\users\\tester\\..\\..' is not deleted: it is the root of a drive or of the file system"});
    }
    for (const Row& row : rows) {
        // Each row overwrites mistake.kvx, so every run is a script of exactly one line.
        Put("mistake.kvx", row.line + "\n");
        auto run = Run({"mistake.kvx"});
        // The script has no other action: the run ends as such a script does.
        EXPECT_EQ(run.exitCode, 1) << row.line;
        ExpectLines(run.console, {"WARNING   Parsing script: Line 1: " + row.message}, row.line);
        ExpectGameWhole(row.line);
        EXPECT_EQ(ReadFileBytes(dir / "home/Desktop/note.txt"), "mine") << row.line;
        // The prefix folder must still exist after every row, whichever of them tried to delete
        // it.
        EXPECT_TRUE(platform::DirectoryExists(wineprefix)) << row.line;
        if (!platform::HostIsWindows())
            EXPECT_EQ(ReadFileBytes(dir / "prefix/drive_c/users/tester/Documents/save.txt"), "a save") << row.line;
    }
}

TEST_F(Mistakes, MakingAFolderThatExistsIsANote) {
    // Both folders already exist. Making them must give a NOTE each, not a failure.
    Put("mkdir.kvx", "-mkdir nogame\n-mkdir game\n");
    auto run = Run({"mkdir.kvx"});
    ExpectLines(run.console,
                {"NOTE   Parsing script: Line 1: nogame already exists", "NOTE   Parsing script: Line 2: game already exists"},
                "-mkdir");
    EXPECT_EQ(run.console.find("creation failed"), std::string::npos) << run.console;
}

TEST_F(Mistakes, ACopyNeverLandsOnTheMountedGame) {
    // The game is mounted first, then readme.txt is copied onto each of the game's three files.
    // The messages show that the first name of -cp is the one that would be overwritten.
    Put("copy.kvx", "mountfs game\n-cp game/fifa.fat, readme.txt\n-cp game/zdata_00.big, readme.txt\n"
                    "-cp game/zdata_00.bh, readme.txt\n");
    auto run = Run({"copy.kvx"});
    ExpectLines(run.console,
                {"WARNING   Parsing script: Line 2: File game/fifa.fat is not overwritten - it is fifa.fat of the game "
                 "in game. No copying.",
                 "WARNING   Parsing script: Line 3: File game/zdata_00.big is not overwritten - it is a file of the "
                 "game in game. No copying.",
                 "WARNING   Parsing script: Line 4: File game/zdata_00.bh is not overwritten - it is a file of the "
                 "game in game. No copying."},
                "-cp");
    ExpectGameWhole("-cp");
}

// Pipes and devices: never opened as files (a pipe would wait for ever),
// never replaced or removed.
TEST_F(Mistakes, PipesAndDevicesAreRefusedAndLeftAlone) {
    // A device the host always has: Windows' NUL, POSIX's /dev/null.
    const std::string device = platform::HostIsWindows() ? "NUL" : "/dev/null";
    // This assert checks that the host really reports the device as special. Without it, the rows
    // below would prove nothing about devices.
    ASSERT_TRUE(platform::IsSpecialFile(device));
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;
    };
    std::vector<Row> rows = {
        {{"-l", "game", device}, 1, {"WARNING   The list is not written to " + device + " - not a file: a pipe or a device"}},
        // The export line is a script line: lowercased.
        {{"-e", "game", "data/readme.txt", device}, 1, {"WARNING   Cannot create file " + platform::LowerAZ(device)}},
    };
    if (!platform::HostIsWindows()) {
        // Compressing a device goes on past the file it cannot open and still ends with exit code
        // 0. Only a NOTE and a WARNING are shown.
        rows.push_back({{"-compress", device}, 0, {"NOTE   Compressing null", "WARNING   Cannot open file /dev\\null"}});
        Make("pipes");
        // mkfifo makes a named pipe. Opening it as a plain file would wait for a writer for ever,
        // which is the case being guarded.
        ASSERT_EQ(platform::RunProcess("/usr/bin/mkfifo", {dir / "pipes/pipe"}, dir.path()).exitCode, 0);
        rows.push_back({{"-l", "pipes/pipe"},
                        1,
                        {"WARNING   Cannot open file pipes/pipe", "WARNING   pipes/pipe isn't a BIG file",
                         "FATAL   Nothing found: pipes/pipe"}});
        // The wildcard picks up the pipe like any other file, and it must be refused in the same
        // way.
        rows.push_back({{"-compress", "pipes/*"}, 0, {"NOTE   Compressing pipe", "WARNING   Cannot open file pipes\\pipe"}});
    }
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& a : row.args) name += a + " ";
        auto run = Run(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << name << "\n" << run.console;
        ExpectLines(run.console, row.lines, name);
        // The device, and on the native host the pipe, must still be special after every row, so
        // no run replaced either with a plain file.
        EXPECT_TRUE(platform::IsSpecialFile(device)) << name;
        if (!platform::HostIsWindows()) EXPECT_TRUE(platform::IsSpecialFile(dir / "pipes/pipe")) << name;
        ExpectGameWhole(name);
    }
}

TEST_F(Mistakes, ListDifferencesTakesTheUefaSwitchAndAgreesWithFix) {
    // The index was written by hand; "-fix" makes it what the rebuild writes.
    auto fixed = Run({"-fix", "game", "-u"});
    ASSERT_EQ(fixed.exitCode, 0) << fixed.console;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-ld", "game", "-u"},
                                                 std::vector<std::string>{"-ld", "game", "list.txt", "-u"},
                                                 std::vector<std::string>{"-ld", "game"}}) {
        auto run = Run(args);
        // Nothing disagrees: the listing finds nothing.
        EXPECT_EQ(run.exitCode, 1) << args.size() << run.console;
        ExpectLines(run.console, {"FATAL   Nothing found: game"}, "-ld");
    }
    // No file named "-u" shows that -u was taken as the switch, not as a list file name. No
    // list.txt is left when nothing was found.
    EXPECT_FALSE(platform::FileExists(dir / "-u"));
    EXPECT_FALSE(platform::FileExists(dir / "list.txt"));
}
