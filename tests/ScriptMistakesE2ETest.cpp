// A player's ordinary mistakes in a script, run as the real program: each
// ends with a message that names the line, the word or the folder, never
// with exit code 0 and nothing done; and scripts saved in other encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "platform/Files.h"

using bigfixture::Archive;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using scripttest::ScriptTest;
using testsupport::ReadFileBytes;

namespace {

// Runs the real program on scripts with ordinary mistakes, in a test folder holding a small game
// (one archive and its fifa.fat), a loose b.txt and an empty nogame folder. Each check covers the
// exit code, one exact console line, the log against the console, and which names are left on
// disk. A table drives the mistakes. Further tests cover lines that must stay silent, a registry
// without the game, scripts in several encodings, a refused UTF-32 script, and non-ASCII file
// names. kActionWords lists the accepted action words in the order the warnings print them.
const char* const kActionWords =
    "set, -r, -a, -ar, -e, -del, mountfs, fixfs, mountbig, createbig, disablebh, if, else, goto, include, "
    "trace, break, -cp, -mkdir, -rmdir, makebackup, gametype, saves_move_to, saves_restore_from, "
    "saves_remove, fshhashing, fshhash, write, endif";

// The accepted words with the nearest one first.
std::string NearestFirst(const std::string& nearest, const std::string& all) {
    // nearest must be one of the words in all; otherwise find gives npos and erase throws
    // std::out_of_range. For example, nearest "-r" in "set, -r, -a": rest is ", set, -r, -a, ",
    // the ", -r" is erased, and the trailing ", " is cut off, giving "-r, set, -a".
    std::string rest = ", " + all + ", ";
    rest.erase(rest.find(", " + nearest + ", "), nearest.size() + 2);
    return nearest + rest.substr(0, rest.size() - 2);
}

class ScriptMistakes : public ScriptTest {
protected:
    // The fixture must exist before any row runs: the game folder with data/a.txt holding "aaaa",
    // b.txt at the top, and the empty nogame folder.
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
        Write("game/zdata_00.big", Archive({{"data/a.txt", "aaaa"}}));
        Write("game/fifa.fat", FatBytes(NewNames(), {{"data/a.txt", 0, 4, 0, 0}}));
        Write("b.txt", "bbbb");
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "nogame"), platform::IoStatus::Ok);
    }
    // The folder the program looks relative names up in.
    std::string Here() const { return platform::MakeAbsolute(dir.path()); }
    // A name counts as present whether it is a file or a folder.
    bool Exists(const std::string& name) const { return platform::FileExists(dir / name) || platform::DirectoryExists(dir / name); }
};

// One table row: a script, its expected exit code, one console line, and at most one name that
// must remain and one that must not.
struct Mistake {
    const char* what;
    const char* script;
    int exitCode;
    std::string line;            // a whole line the console must hold; "<here>" is the test folder
    const char* left = nullptr;  // a name that must be there afterwards
    const char* notLeft = nullptr;  // a name that must not be there afterwards
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search continues after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(ScriptMistakes, EachMistakeIsNamedAndNeverEndsAsASilentSuccess) {
    // In rows ending "Nothing was done", even the earlier -mkdir must leave nothing behind. In the
    // -cp row, the copy must remain even though the message says no task was done.
    const std::vector<Mistake> table = {
        {"a folder that does not exist", "-mkdir made\nmountfs nosuch\n-e data/a.txt, out.txt\n", 1,
         "FATAL   Parsing script: Line 2: No file system found in nosuch: the folder does not exist "
         "(looked for in <here>). Nothing was done",
         nullptr, "made"},
        {"a folder that does not exist, after a copy the plan cannot foresee",
         "-cp copied.txt, b.txt\nmountfs nosuch\n-e data/a.txt, out.txt\n", 1,
         "FATAL   Parsing script: Line 2: No file system found in nosuch: the folder does not exist "
         "(looked for in <here>). No task was done",
         "copied.txt", "out.txt"},
        {"a quoted folder", "mountfs \"game\"\n-e data/a.txt, out.txt\n", 1,
         "FATAL   Parsing script: Line 1: No file system found in \"game\": the folder does not exist (quotes are "
         "part of a folder name here: write it without them) (looked for in <here>). Nothing was done",
         nullptr, "out.txt"},
        {"the path of fifa.fat", "mountfs game\\fifa.fat\n-e data/a.txt, out.txt\n", 1,
         "FATAL   Parsing script: Line 1: No file system found in game\\fifa.fat: that is a file, not a folder: name "
         "the folder that holds fifa.fat and the zdata_NN.big archives (looked for in <here>\\game). Nothing was done",
         nullptr, "out.txt"},
        {"a folder without a game", "-mkdir made\nmountfs nogame\n-a data/b.txt, b.txt\n", 1,
         "FATAL   Parsing script: Line 2: No file system found in nogame: the folder holds no fifa.fat "
         "(looked for in <here>). Nothing was done",
         nullptr, "made"},
        {"a misspelt action word", "moutfs game\n-e data/a.txt, out.txt\n", 1,
         "WARNING   Parsing script: Line 1: Unknown action word \"moutfs\" (did you mean \"mountfs\"?): the line is "
         "skipped. Accepted action words: " + NearestFirst("mountfs", kActionWords),
         nullptr, "out.txt"},
        {"a doubled letter", "mountfs game\n-rr data/a.txt, b.txt\n-e data/a.txt, out.txt\n", 0,
         "WARNING   Parsing script: Line 2: Unknown action word \"-rr\" (did you mean \"-r\"?): the line is "
         "skipped. Accepted action words: " + NearestFirst("-r", kActionWords),
         "out.txt", nullptr},
        {"a misspelt hashing mode", "fshhashing off\nfshhashing retreive_only\nmountfs game\n-e data/a.txt, out.txt\n", 0,
         "WARNING   Parsing script: Line 2: Unknown FSH hashing mode \"retreive_only\" (did you mean "
         "\"retrieve_only\"?): the mode stays \"off\" for the tasks after this line. Accepted modes: retrieve_only, "
         "off, retrieve_and_random, random_only, group_random_only, group_retrieve_and_random",
         "out.txt", nullptr},
        {"a misspelt game type", "gametype uefa\nmountfs game\n-e data/a.txt, out.txt\n", 0,
         "WARNING   Parsing script: Line 1: Unknown game type \"uefa\": the game type stays \"fifa2005\". Accepted "
         "game types: fifa2005, uefa2005",
         "out.txt", nullptr},
        {"an option after '|'", "mountfs game\n-a data/b.txt|x, b.txt\n", 0,
         "WARNING   Parsing script: Line 2: Unknown option \"x\": 'data/b.txt' is stored without compression. "
         "Accepted options: c",
         nullptr, nullptr},
        {"a relative file that is missing", "mountfs game\n-a data/m.txt, mods\\missing.txt\n-e data/a.txt, out.txt\n", 0,
         "WARNING   Parsing script: Line 2: File 'mods\\missing.txt' not found. Action is skipped. "
         "(looked for in <here>\\mods)",
         "out.txt", nullptr},
        {"an export into a missing folder", "mountfs game\n-e data/a.txt, nodir\\out.txt\n", 1,
         "WARNING   Loading tasks: Can't extract 'data/a.txt' - the folder nodir of nodir\\out.txt does not exist",
         nullptr, "nodir"},
    };
    for (const Mistake& m : table) {
        SCOPED_TRACE(m.what);
        // The rows share one folder, so any name a row may create is removed first, both as a file
        // and as an empty folder, whichever it turned out to be.
        for (const char* name : {"out.txt", "made", "empty"}) {
            platform::DeleteFileAt(dir / name);
            platform::RemoveEmptyDirectory(dir / name);
        }
        Write("mod.kvx", m.script);
        const testsupport::KarvexRun run = Run("mod.kvx");
        EXPECT_EQ(run.exitCode, m.exitCode) << run.console;
        const std::string line = Replaced(m.line, "<here>", Here());
        // A newline is added before the console and required after the line, so the expected text
        // must be a whole console line and not the end of a longer one.
        EXPECT_NE(("\n" + run.console).find("\n" + line + "\n"), std::string::npos) << line << "\n---\n" << run.console;
        // The log, passed through testsupport::Unix, must equal the console exactly.
        EXPECT_EQ(testsupport::Unix(run.log), run.console);
        if (m.left) {
            EXPECT_TRUE(Exists(m.left)) << m.left;
        }
        if (m.notLeft) {
            EXPECT_FALSE(Exists(m.notLeft)) << m.notLeft;
        }
        // The export into a missing folder says only that.
        EXPECT_EQ(run.console.find("Exporting of data/a.txt from zdata_00.big to nodir"), std::string::npos);
    }
}

TEST_F(ScriptMistakes, CommentsShortLinesLabelsAndALoneIfStaySilent) {
    // Each line here could be mistaken for an action or a mistake: remarks with or without leading
    // blanks, a two-letter line, a bare if, labels, and an endif with a trailing remark. The goto
    // jumps over -rr, so no warning may name it.
    Write("mod.kvx",
          "; a remark\n"
          "  ;another remark\n"
          "ab\n"
          "if\n"
          "start\n"
          "mountfs game\n"
          "-e data/a.txt, out.txt\n"
          "goto the end\n"
          "-rr never run\n"
          "the end\n"
          "endif ; closing\n");
    const testsupport::KarvexRun run = Run("mod.kvx");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("WARNING   "), std::string::npos) << run.console;
    // out.txt shows that the lines between the remarks and labels still ran.
    EXPECT_TRUE(Exists("out.txt"));
}

TEST_F(ScriptMistakes, AGameMissingFromTheRegistryIsNamedWithWhereItWasLookedUp) {
    // An empty prefix path means the Windows build, whose registry holds the games.
    if (prefix.path().empty()) GTEST_SKIP() << "the Windows build's registry holds the games for every test";
    // A registry without the games.
    ASSERT_TRUE(testsupport::WriteFileBytes(prefix.path() + "/system.reg", "WINE REGISTRY Version 2\n"));
    Write("mod.kvx", "mountfs $dir_fifa2005$\n-e data/a.txt, out.txt\n-e data/b.txt, out2.txt\n");
    const testsupport::KarvexRun run = Run("mod.kvx");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("\nFATAL   Parsing script: Line 1: No file system found: $dir_fifa2005$ is empty, so FIFA "
                               "2005 is not installed as far as the registry says (no value \"Install Dir\" under "
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\EA SPORTS\\FIFA 2005 in the registry of the Wine prefix " +
                               prefix.path() + "). Install the game, or write its folder after mountfs\n"),
              std::string::npos)
        << run.console;
    // The later -e lines must not add a not-mounted message after the fatal one.
    EXPECT_EQ(run.console.find("FS's not mounted yet"), std::string::npos);
}

// The same script, saved in each encoding a Windows editor offers.
struct Encoded {
    const char* what;
    std::string bytes;
    const char* note;  // the NOTE on how it was read; null when none
};

// Writes a byte order mark, then each character as a two-byte unit with a zero high byte, so it is
// exact only for ASCII input. For example, 'm' becomes "m\0" in little-endian and "\0m" in
// big-endian.
std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

TEST_F(ScriptMistakes, ScriptsInEveryEncodingRunTheirFirstLine) {
    // CRLF line endings are kept in every encoding.
    const std::string script = "mountfs game\r\n-e data/a.txt, out.txt\r\n";
    const std::vector<Encoded> table = {
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + script, "Script mod.kvx is read as UTF-8 with a byte order mark"},
        {"UTF-16 little-endian", Utf16(script, false), "Script mod.kvx is read as UTF-16 (little-endian)"},
        {"UTF-16 big-endian", Utf16(script, true), "Script mod.kvx is read as UTF-16 (big-endian)"},
        {"plain 8-bit text", script, nullptr},
    };
    for (const Encoded& e : table) {
        SCOPED_TRACE(e.what);
        platform::DeleteFileAt(dir / "out.txt");
        Write("mod.kvx", e.bytes);
        const testsupport::KarvexRun run = Run("mod.kvx");
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "aaaa");
        if (e.note) {
            EXPECT_NE(run.console.find("NOTE   Parsing script: Line 1: " + std::string(e.note) + "\n"), std::string::npos)
                << run.console;
        }
        EXPECT_EQ(run.console.find("WARNING   "), std::string::npos) << run.console;
    }
}

TEST_F(ScriptMistakes, AUtf32ScriptIsRefusedByName) {
    // The length 8 is given because the literal holds zero bytes, which would end a plain C
    // string. The bytes are the UTF-32 little-endian byte order mark followed by 'm'.
    Write("mod.kvx", std::string("\xFF\xFE\0\0m\0\0\0", 8));
    const testsupport::KarvexRun run = Run("mod.kvx");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("FATAL   Parsing script: Line 1: Script mod.kvx is not read: it is saved as UTF-32, "
                               "which is not read; save it as UTF-8 or ANSI\n"),
              std::string::npos)
        << run.console;
}

// A name with letters beyond ASCII, written in UTF-8 or in Windows-1252, in
// capitals or not: the file on disk is found, the archive holds the name in
// lowercase Windows-1252, and the export finds it again.
TEST_F(ScriptMistakes, NonAsciiNamesGiveTheSameResultInUtf8AndInTheWindowsCodePage) {
    struct Case {
        const char* what;
        std::string add;     // the add line's name and file
        std::string export_; // the export line's name
    };
    // "\xC3\x9C" in UTF-8 and "\xDC" in Windows-1252 are the same capital letter. The export names
    // use its lowercase form with "BER" in capitals, so the lookup must ignore letter case in both
    // directions.
    const std::vector<Case> table = {
        {"UTF-8", "data/\xC3\x9C" "ber.txt, \xC3\x9C" "ber.txt", "data/\xC3\xBC" "BER.txt"},
        {"Windows-1252", "data/\xDC" "ber.txt, \xDC" "ber.txt", "data/\xFC" "BER.txt"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        // The archive and fat are rewritten for each row, so the second add does not find the
        // first row's file already stored.
        Write("game/zdata_00.big", Archive({{"data/a.txt", "aaaa"}}));
        Write("game/fifa.fat", FatBytes(NewNames(), {{"data/a.txt", 0, 4, 0, 0}}));
        platform::DeleteFileAt(dir / "out.txt");
        // The test writes the file by its Windows-1252 name, as the program holds names.
        Write("\xDC" "ber.txt", "uber");
        Write("mod.kvx", "mountfs game\n-a " + c.add + "\n");
        testsupport::KarvexRun run = Run("mod.kvx");
        EXPECT_EQ(run.exitCode, 0) << run.console;
        // Whatever encoding the script used, the archive must hold the name in lowercase
        // Windows-1252.
        EXPECT_NE(ReadFileBytes(dir / "game/zdata_00.big").find("data/\xFC" "ber.txt"), std::string::npos);
        Write("mod.kvx", "mountfs game\n-e " + c.export_ + ", out.txt\n");
        run = Run("mod.kvx");
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "uber");
    }
}

}  // namespace
