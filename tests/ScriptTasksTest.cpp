// File-task and mount actions: the records they collect (run in this
// process) and their messages (run through the real program).
#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "GameFolder.h"
#include "ScriptSupport.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

using scripttest::ScriptTest;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Messages are counted but not shown; $dir$ is the test folder, in its own
// letter case (script text is lowercased).
class ScriptTasks : public testing::Test {
protected:
    // The snapshot is taken after $dir$ is defined, so Warnings() later counts only what this
    // test's own Run calls log.
    void SetUp() override {
        LogState().consoleOutput = false;
        parser.variables.push_back({"$dir$", dir.path()});
        before = LogState().messageCounts;
    }
    // LogState() is shared by every test in this process, so console output has to be turned back
    // on here or later tests would run silenced.
    void TearDown() override { LogState().consoleOutput = true; }
    void Run(std::vector<std::string> lines) { parser.ExecuteLines(lines); }
    // The counters in LogState() only grow, so the count is a difference: 5 warnings before and 7
    // now gives 2.
    int Warnings() const { return LogState().messageCounts[lvWarning] - before[lvWarning]; }
    // Task file paths are stored lowercased, so expected paths built from dir.path() must be
    // lowered the same way to compare equal.
    std::string Lower(const std::string& path) const { return platform::LowerAZ(path); }

    TempDir dir;
    scnparser parser;
    // One counter per message level, indexed by lvNote, lvWarning and the other level constants,
    // in the layout of LogState().messageCounts.
    std::array<int32_t, 5> before{};
};

// One row per collected task, with one member for each TTask field that ExpectTasks compares.
struct Expected {
    TTaskAction action;
    std::string name, file;
    bool compress;
    TFshHashing hashMode;
    std::string hash;
    int32_t bigNumber;
    std::string bigId;
};

// The size is asserted first, so the loop never indexes past either vector; SCOPED_TRACE names the
// task index in every failure inside the loop.
void ExpectTasks(const TTaskArray& tasks, const std::vector<Expected>& expected) {
    ASSERT_EQ(tasks.size(), expected.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE("task " + std::to_string(i));
        EXPECT_EQ(tasks[i].action, expected[i].action);
        EXPECT_EQ(tasks[i].name, expected[i].name);
        EXPECT_EQ(tasks[i].file, expected[i].file);
        EXPECT_EQ(tasks[i].compress, expected[i].compress);
        EXPECT_EQ(tasks[i].hashMode, expected[i].hashMode);
        EXPECT_EQ(tasks[i].hash, expected[i].hash);
        EXPECT_EQ(tasks[i].bigNumber, expected[i].bigNumber);
        EXPECT_EQ(tasks[i].bigId, expected[i].bigId);
    }
}

}  // namespace

TEST_F(ScriptTasks, TaskLinesFillEveryFieldOfTheirRecord) {
    using enum TTaskAction;
    using enum TFshHashing;
    // On disk the name has a capital letter while the script names it in lowercase; the task is
    // still expected, with the lowercased path in kit.
    ASSERT_TRUE(WriteFileBytes(dir / "Kit.fsh", "kit"));
    ASSERT_TRUE(WriteFileBytes(dir / "a.big", "big"));
    const std::string kit = Lower(dir.path() + "\\kit.fsh");
    Run({
        "mountfs $dir$\\fs",
        "-a|3 Data/Kit.FSH|C, $dir$\\kit.fsh",        // option c in any case is read after lowercasing
        "-r face.fsh|x, $dir$\\kit.fsh",
        "fshhash 0123456789abcdefXYZ",
        "-ar|-4 face.fsh | c , $dir$\\kit.fsh",
        "mountbig $dir$\\a.big, big01",
        "-ar face2.fsh, $dir$\\kit.fsh, big01",
        "-e data/*.fsh, $dir$\\out",
        "-e|7 data/x.fsh, $dir$\\out, big01",
        "-del data/old.fsh",
        "-del data/old.fsh",
        "-del data/old.fsh, big01",
        "-del data/old.fsh, big01, more",
        "-a data/kit.fsh, $dir$\\kit.fsh",             // the same add again: a duplicate
        "-r data/kit.fsh, $dir$\\kit.fsh",             // a replace of the same name is no duplicate
    });
    EXPECT_EQ(Warnings(), 2);  // the duplicate, and the unknown option x
    // The fshhash text keeps only its first 15 characters, so "0123456789abcdefXYZ" becomes
    // "0123456789abcde". Only tasks after the fshhash line carry it, and exports and deletes carry
    // none.
    const std::string hash = "0123456789abcde";
    // Task names are lowercased. A missing number gives -1, "|-4" is kept as -4, and the default
    // mode for adds and replaces is RetrieveAndRandom. A delete's second field lands in both file
    // and bigId, but with a third field bigId stays empty. The repeated add is missing, while both
    // identical deletes are kept.
    ExpectTasks(parser.tasks, {
                                  {Add, "data/kit.fsh", kit, true, RetrieveAndRandom, "", 3, ""},
                                  {Replace, "face.fsh", kit, false, RetrieveAndRandom, "", -1, ""},
                                  {AddOrReplace, "face.fsh", kit, true, RetrieveAndRandom, hash, -4, ""},
                                  {AddOrReplace, "face2.fsh", kit, false, RetrieveAndRandom, hash, -1, "big01"},
                                  {Export, "data/*.fsh", Lower(dir.path() + "\\out"), false, Off, "", -1, ""},
                                  {Export, "data/x.fsh", Lower(dir.path() + "\\out"), false, Off, "", 7, "big01"},
                                  {Delete, "data/old.fsh", "", false, Off, "", -1, ""},
                                  {Delete, "data/old.fsh", "", false, Off, "", -1, ""},
                                  {Delete, "data/old.fsh", "big01", false, Off, "", -1, "big01"},
                                  {Delete, "data/old.fsh", "big01", false, Off, "", -1, ""},
                                  {Replace, "data/kit.fsh", kit, false, RetrieveAndRandom, hash, -1, ""},
                              });
    // A duplicate needs the same name and the same action: another action or another letter case
    // gives false, and deletes and exports are not reported even though they are in the list.
    EXPECT_TRUE(parser.IsDuplicateTask("face.fsh", TTaskAction::AddOrReplace));
    EXPECT_FALSE(parser.IsDuplicateTask("face.fsh", TTaskAction::Add));
    EXPECT_FALSE(parser.IsDuplicateTask("FACE.FSH", TTaskAction::AddOrReplace));
    EXPECT_FALSE(parser.IsDuplicateTask("data/old.fsh", TTaskAction::Delete));
    EXPECT_FALSE(parser.IsDuplicateTask("data/*.fsh", TTaskAction::Export));
}

TEST_F(ScriptTasks, APatternCollectsEveryMatchingFileUnderItsOwnName) {
    using enum TTaskAction;
    using enum TFshHashing;
    // Mixed letter cases in the names show that the match and the stored names ignore case;
    // notes.txt must be left out.
    for (const char* name : {"Away.fsh", "home.FSH", "kit_3.fsh", "notes.txt"})
        ASSERT_TRUE(WriteFileBytes(dir / name, name));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "old.fsh"), platform::IoStatus::Ok);  // folders never match
    // The name field "data/ignored.fsh" is not used: each matched file becomes its own task named
    // by its lowercased file name. The archive number 2, compression and the RandomOnly mode set
    // just before apply to every one of them.
    Run({"mountfs fs", "fshhashing random_only", "-a|2 data/ignored.fsh|c, $dir$\\*.fsh"});
    EXPECT_EQ(Warnings(), 0);
    // Rows are compared by index, so the test also requires the order away, home, kit_3.
    ExpectTasks(parser.tasks, {
                                  {Add, "away.fsh", Lower(dir.path() + "\\away.fsh"), true, RandomOnly, "", 2, ""},
                                  {Add, "home.fsh", Lower(dir.path() + "\\home.fsh"), true, RandomOnly, "", 2, ""},
                                  {Add, "kit_3.fsh", Lower(dir.path() + "\\kit_3.fsh"), true, RandomOnly, "", 2, ""},
                              });
    // A pattern that matches only folders, or nothing, collects nothing.
    Run({"-a x, $dir$\\old.f?h", "-a x, $dir$\\*.none"});
    EXPECT_EQ(parser.tasks.size(), 3u);
    // Each pattern that collects nothing logs one warning: 2 for the two lines.
    EXPECT_EQ(Warnings(), 2);
}

TEST_F(ScriptTasks, GroupHashingDrawsOneHashForTheTasksThatFollow) {
    ASSERT_TRUE(WriteFileBytes(dir / "kit.fsh", "kit"));
    // The order matters: the first task precedes any mode change, "no_such_mode" falls between two
    // group tasks, "off" follows them, and "fshhash mine" is given just before a group mode that
    // must overwrite it.
    Run({"mountfs fs", "-a first.fsh, $dir$\\kit.fsh", "fshhashing group_random_only", "-a second.fsh, $dir$\\kit.fsh",
         "-a third.fsh, $dir$\\kit.fsh", "fshhashing no_such_mode", "-a fourth.fsh, $dir$\\kit.fsh",
         "fshhashing off", "-a fifth.fsh, $dir$\\kit.fsh", "fshhash mine", "fshhashing group_retrieve_and_random",
         "-a sixth.fsh, $dir$\\kit.fsh"});
    ASSERT_EQ(parser.tasks.size(), 6u);
    // A drawn group hash is written as "0x" and eight lowercase hex digits.
    const std::regex hashForm("0x[0-9a-f]{8}");
    EXPECT_EQ(parser.tasks[0].hashMode, TFshHashing::RetrieveAndRandom);
    EXPECT_EQ(parser.tasks[0].hash, "");
    EXPECT_EQ(parser.tasks[1].hashMode, TFshHashing::GroupRandomOnly);
    EXPECT_TRUE(std::regex_match(parser.tasks[1].hash, hashForm)) << parser.tasks[1].hash;
    // The group mode draws once when it is set, and later tasks reuse that hash instead of drawing
    // again.
    EXPECT_EQ(parser.tasks[2].hash, parser.tasks[1].hash);
    EXPECT_EQ(parser.tasks[3].hashMode, TFshHashing::GroupRandomOnly);  // an unknown word changes nothing
    EXPECT_EQ(parser.tasks[3].hash, parser.tasks[1].hash);
    EXPECT_EQ(parser.tasks[4].hashMode, TFshHashing::Off);
    // Switching hashing off changes the mode of later tasks but leaves the last hash text in their
    // records.
    EXPECT_EQ(parser.tasks[4].hash, parser.tasks[1].hash);
    // The group mode replaced the given text.
    EXPECT_EQ(parser.tasks[5].hashMode, TFshHashing::GroupRetrieveAndRandom);
    EXPECT_TRUE(std::regex_match(parser.tasks[5].hash, hashForm)) << parser.tasks[5].hash;
    EXPECT_EQ(Warnings(), 1);  // the unknown mode
}

TEST_F(ScriptTasks, MountLinesFillTheMountsAndSettings) {
    ASSERT_TRUE(WriteFileBytes(dir / "a.big", "big"));
    // The lines mix spacing and letter case: " Big01 " must come out trimmed and lowercased,
    // "New.big" lowercased, and the extra third field of the last createbig must be ignored.
    Run({"fixfs $dir$\\first", "fixfs $dir$\\second", "mountbig $dir$\\a.big , Big01 ", "createbig $dir$\\New.big,big02",
         "createbig $dir$\\other.big, big01, extra", "disablebh"});
    // A second fixfs replaces the first without a warning, and fixfs never sets fsDir.
    EXPECT_EQ(parser.fixDir, dir.path() + "\\second");
    EXPECT_EQ(parser.fsDir, "");
    EXPECT_FALSE(parser.bhEnabled);
    ASSERT_EQ(parser.mounts.size(), 3u);
    // Unlike task paths, the mount path keeps the test folder's own letter case; only the part
    // written in the script is lowercased.
    EXPECT_EQ(parser.mounts[0].path, dir.path() + "\\a.big");
    EXPECT_EQ(parser.mounts[0].id, "big01");
    EXPECT_FALSE(parser.mounts[0].create);
    EXPECT_EQ(parser.mounts[1].path, dir.path() + "\\new.big");
    EXPECT_EQ(parser.mounts[1].id, "big02");
    EXPECT_TRUE(parser.mounts[1].create);
    EXPECT_EQ(parser.mounts[2].id, "big01");  // ids are not tested for uniqueness
    // Within this run the second gametype, tcm2005, leaves uefa2005 in place without a warning,
    // while the fifa2005 of the next run replaces it.
    Run({"mountfs $dir$\\fs", "gametype uefa2005", "gametype tcm2005"});
    EXPECT_EQ(parser.fsDir, dir.path() + "\\fs");
    EXPECT_EQ(parser.gameType, "uefa2005");
    Run({"gametype fifa2005"});
    EXPECT_EQ(parser.gameType, "fifa2005");
    EXPECT_EQ(Warnings(), 0);
}

TEST(ScriptFshHash, TheGroupHashRuleWrapsAndKeepsTheSmallestNumber) {
    struct Case {
        uint32_t r1, r2, r3, r4;
        std::string text;
    };
    // The rows fit r1 - r2 + r3 * r4 wrapped to a signed 32-bit value and made positive. For the
    // last row, 0xABCDEF00 - 0xFFFE + 0x15 = 0xABCCEF17, which is negative as int32, and its
    // negation is 0x543310E9.
    const Case cases[] = {
        {0, 0, 0, 0, "0x00000000"},
        {0x12345678, 0, 0, 0, "0x12345678"},
        {5, 10, 0, 0, "0x00000005"},                 // -5 made positive
        {0xFFFFFFFF, 0, 0, 0, "0x00000001"},         // -1
        {0x80000000, 0, 0, 0, "0x80000000"},         // -2^31 keeps its value
        {0x7FFFFFFF, 0, 9, 999, "0x7fffdce2"},       // wraps past 2^31 - 1
        {0xABCDEF00, 65534, 3, 7, "0x543310e9"},
    };
    // The text is "0x" and eight lowercase hex digits, zero-padded: 5 gives "0x00000005".
    for (const Case& c : cases) EXPECT_EQ(FshHashText(c.r1, c.r2, c.r3, c.r4), c.text) << c.r1;
}

namespace {
// The folder "fs" holds a game without files: a script whose tasks name a
// folder without a game would end before its first line.
class ScriptTaskMessages : public ScriptTest {
protected:
    // The base SetUp runs first so that the registry holds the games; an ASSERT failure here ends
    // the test before its body runs.
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "fs"), platform::IoStatus::Ok);
        // The fat is built from the default name list with no archive entries; the transcripts
        // show it read as a fifa2005 game folder.
        ASSERT_TRUE(WriteFileBytes(dir / "fs/fifa.fat", gamefolder::FatBytes(gamefolder::NewNames(), {})));
    }
    // As Expect, with the random FSH hashes the engine draws written "0x<hash>".
    void ExpectHashesMasked(const std::string& script, int exitCode, const std::string& body) const {
        // The run ends before any check, so the console and karvex.log compared below come from
        // the same run.
        const testsupport::KarvexRun run = Run(script);
        // Only hex that follows "with " is masked, so other numbers in the messages are still
        // compared exactly.
        const std::regex hash("with 0x[0-9a-f]{8}");
        const std::string expected = scripttest::Transcript(body);
        EXPECT_EQ(run.exitCode, exitCode);
        // Times are masked before the hashes, and karvex.log must hold the same transcript with
        // CRLF line ends.
        EXPECT_EQ(std::regex_replace(testsupport::MaskTimes(run.console), hash, "with 0x<hash>"), expected);
        EXPECT_EQ(std::regex_replace(testsupport::MaskTimes(run.log), hash, "with 0x<hash>"),
                  scripttest::Crlf(expected));
    }
    // " (looked for in <the test folder>)".
    std::string LookedIn() const { return " (looked for in " + platform::MakeAbsolute(dir.path()) + ")"; }
};
}  // namespace

TEST_F(ScriptTaskMessages, RefusedLinesAreReportedAndSkipped) {
    Write("a.fsh", "a");
    // An empty archive: header only.
    Write("a.big", std::string("BIGF\x10\0\0\0\0\0\0\0\0\0\0\x10", 16));
    Write("refuse.kvx",
          "-a data/a.fsh, a.fsh\n"
          "-del data/a.fsh\n"
          "-del data/a.fsh, big01\n"
          "-a data/a.fsh, a.fsh, big01\n"
          "fixfs fs\n"
          "mountfs fs\n"
          "mountfs|x other\n"
          "fixfs fs\n"
          "-a|x data/a.fsh, a.fsh\n"
          "-a|100 data/b.fsh, a.fsh\n"
          "-a|99 data/c.fsh, a.fsh\n"
          "-a|99 data/c.fsh, a.fsh\n"
          "-r data/c.fsh, a.fsh\n"
          "-a data/d.fsh, missing.fsh\n"
          "-a data/e.fsh\n"
          "-e data/e.fsh, \n"
          "mountbig missing.big, big01\n"
          "mountbig a.big, big01\n"
          "mountbig a.big, big02\n"
          "mountbig b.big\n"
          "createbig a.big, big03\n"
          "createbig new.big, big04\n"
          "createbig new.big, big05\n"
          "createbig other.big\n"
          "-e data/a.fsh, out.fsh, big09\n"
          "-e data/a.fsh, out.fsh, big01\n"
          "disablebh\n"
          "disablebh now\n"
          "-e |c, out.fsh\n");
    // The exit code stays 0 despite every warning. Lines with a bad number ("|x", "|100") are
    // still collected: data/b.fsh is added with archive -1. The three failures at task loading
    // (the add and replace of data/c.fsh and the extract from a.big) make "3 not done". No BH line
    // appears because disablebh was given, and "disablebh now" notes the same.
    ExpectHashesMasked("refuse.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading refuse.kvx\n"
           "WARNING   Parsing script: Line 1: Action skipped - FS's not mounted yet!\n"
           "WARNING   Parsing script: Line 2: Action skipped - FS's not mounted yet!\n"
           "WARNING   Parsing script: Line 3: Invalid big id for file 'big01'. Action is skipped.\n"
           "WARNING   Parsing script: Line 4: Invalid big id for file 'a.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 7: Integer expected, got \"x\"\n"
           "WARNING   Parsing script: Line 7: Can't mount fs twice. Action skipped.\n"
           "WARNING   Parsing script: Line 8: FS is mounted - it will be fixed automatically. Action skipped.\n"
           "WARNING   Parsing script: Line 9: Integer expected, got \"x\"\n"
           "WARNING   Parsing script: Line 10: Integer <99 expected, got \"100\"\n"
           "WARNING   Parsing script: Line 12: Dublicate action for 'data/c.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 14: File 'missing.fsh' not found. Action is skipped." + LookedIn() + "\n"
           "WARNING   Parsing script: Line 15: No file given for 'data/e.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 16: No file given for 'data/e.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 17: Can't mount missing.big! File not exists!" + LookedIn() + "\n"
           "WARNING   Parsing script: Line 19: Can't mount a.big twice. Action skipped\n"
           "WARNING   Parsing script: Line 20: Can't mount b.big! No big id given. Action skipped.\n"
           "WARNING   Parsing script: Line 21: Can't create a.big! File already exists!\n"
           "WARNING   Parsing script: Line 23: Can't create new.big twice. Action skipped.\n"
           "WARNING   Parsing script: Line 24: Can't create other.big! No big id given. Action skipped.\n"
           "WARNING   Parsing script: Line 25: Invalid big id for file 'out.fsh'. Action is skipped.\n"
           "NOTE   Parsing script: Line 27: .BH files generation disabled!\n"
           "NOTE   Parsing script: Line 28: .BH files generation disabled!\n"
           "WARNING   Parsing script: Line 29: No name given for file 'out.fsh'. Action is skipped.\n"
           "NOTE   Mounting BIGs: Opening a.big\n"
           "NOTE   Mounting BIGs: Creating new.big\n"
           "WARNING   Loading tasks: Can't add 'data/c.fsh' - fifa.fat has no archive number 99\n"
           "WARNING   Loading tasks: Can't replace 'data/c.fsh' - no such file found in bigs\n"
           "WARNING   Loading tasks: Can't extract 'data/a.fsh' - no such file found in a.big\n"
           "NOTE   Prepairing files: Hashing a.fsh~ with 0x<hash>\n"
           "NOTE   Prepairing files: Hashing a.fsh~2 with 0x<hash>\n"
           "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied a.fsh~ to ~~tmp\\1\\data/a.fsh\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied a.fsh~2 to ~~tmp\\1\\data/b.fsh\n"
           "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Summary: 0 replaced, 2 added, 0 exported, 0 deleted, 3 not done\n");
    // The "createbig" archive exists after the run, empty.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "new.big").substr(0, 4), "BIGF");
}

TEST_F(ScriptTaskMessages, APatternAddsThreeFiles) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "kits"), platform::IoStatus::Ok);
    // Names of mixed case and one non-matching file, as in the in-process pattern test.
    for (const char* name : {"kits/Away.fsh", "kits/home.FSH", "kits/kit_3.fsh", "kits/notes.txt"}) Write(name, name);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "kits/old.fsh"), platform::IoStatus::Ok);
    // The same line twice: the second run reports each of the three names as a duplicate.
    Write("pattern.kvx",
          "mountfs fs\n"
          "-a kits\\*.fsh, kits\\*.fsh\n"
          "-a kits\\*.fsh, kits\\*.fsh\n"
          "-a one.fsh, kits\\kit_3.fsh\n"
          "-a kit_3.fsh, kits\\kit_3.fsh\n");
    // Warnings name the files as they are spelled on disk ('Away.fsh'), while the copies are named
    // in lowercase. A second hash copy of the same source gets "~2", and one.fsh is accepted
    // because it is a new name for the same source. BH files are generated here because disablebh
    // is absent.
    ExpectHashesMasked("pattern.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading pattern.kvx\n"
           "WARNING   Parsing script: Line 3: Dublicate action for 'Away.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 3: Dublicate action for 'home.FSH'. Action is skipped.\n"
           "WARNING   Parsing script: Line 3: Dublicate action for 'kit_3.fsh'. Action is skipped.\n"
           "WARNING   Parsing script: Line 5: Dublicate action for 'kit_3.fsh'. Action is skipped.\n"
           "NOTE   Prepairing files: Hashing kits\\away.fsh~ with 0x<hash>\n"
           "NOTE   Prepairing files: Hashing kits\\home.fsh~ with 0x<hash>\n"
           "NOTE   Prepairing files: Hashing kits\\kit_3.fsh~ with 0x<hash>\n"
           "NOTE   Prepairing files: Hashing kits\\kit_3.fsh~2 with 0x<hash>\n"
           "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied kits\\away.fsh~ to ~~tmp\\1\\away.fsh\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied kits\\home.fsh~ to ~~tmp\\1\\home.fsh\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied kits\\kit_3.fsh~ to ~~tmp\\1\\kit_3.fsh\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied kits\\kit_3.fsh~2 to ~~tmp\\1\\one.fsh\n"
           "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Creating new BH files: fs\\zdata_01.bh generated\n"
           "NOTE   Summary: 0 replaced, 4 added, 0 exported, 0 deleted, 0 not done\n");
}
