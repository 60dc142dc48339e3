// Script files run through the real program: the line walk (comments, short
// lines, capitals, labels and jumps, includes, the closing FATAL).
#include <gtest/gtest.h>

#include "ScriptSupport.h"
#include "platform/Files.h"

using scripttest::NoActions;
using scripttest::ScriptTest;

namespace {
// This fixture adds nothing to ScriptTest; it only gives these tests their own suite name.
class ScriptWalk : public ScriptTest {};
}  // namespace

// CRLF endings are accepted. Comment lines give nothing, even when indented and containing an
// action. Lines of two characters ("ab", "IF") and blank lines give nothing. A trace keeps the
// inner spacing but drops trailing blanks, a bare "trace" prints nothing, and an endif without an
// if passes silently.
TEST_F(ScriptWalk, CommentsAndShortLinesAreSkippedAndCapitalsLowercased) {
    Write("walk.kvx",
          "; a comment\r\n"
          "   ; an indented comment: goto nowhere\r\n"
          "ab\r\n"
          "IF\r\n"
          "\t \r\n"
          "TRACE Hello World\r\n"
          "Trace   Mixed   Spacing  \t\r\n"
          "trace\r\n"
          "endif\r\n"
          "no_such_action|3 words here\r\n");
    Expect("walk.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading walk.kvx\n"
           "TRACE   Parsing script: Line 6: hello world\n"
           "TRACE   Parsing script: Line 7: mixed   spacing\n" +
               scripttest::UnknownAction(10, "no_such_action") + NoActions("walk.kvx", 11));
}

// Label names are matched after lowercasing, so "goto Forward" reaches "FORWARD". The walk goes on
// with the line after the label, in either direction. A missing label gives a warning and the walk
// continues at the next line.
TEST_F(ScriptWalk, JumpsGoForwardAndBackwardToTheFirstLineThatReadsTheLabel) {
    Write("jumps.kvx",
          "trace start\n"
          "goto Forward\n"
          "trace never\n"
          "FORWARD\n"
          "trace after forward\n"
          "set $pass$, first\n"
          "again\n"
          "trace pass $pass$\n"
          "if $pass$ == second\n"
          "goto done\n"
          "endif\n"
          "set $pass$, second\n"
          "goto again\n"
          "done\n"
          "goto nowhere\n"
          "trace end\n");
    Expect("jumps.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading jumps.kvx\n"
           "TRACE   Parsing script: Line 1: start\n"
           "TRACE   Parsing script: Line 5: after forward\n"
           "TRACE   Parsing script: Line 8: pass first\n"
           "NOTE   Parsing script: Line 9: \"first == second\" is false\n"
           "TRACE   Parsing script: Line 8: pass second\n"
           "NOTE   Parsing script: Line 9: \"second == second\" is true\n"
           "WARNING   Parsing script: Line 15: Goto failed: no nowhere label found\n"
           "TRACE   Parsing script: Line 16: end\n" +
               NoActions("jumps.kvx", 17));
}

TEST_F(ScriptWalk, ALabelThatOccursTwiceIsFoundAtItsFirstOccurrence) {
    Write("twice.kvx",
          "set $n$, a\n"
          "  twice  \n"
          "trace at first $n$\n"
          "if $n$ == b\n"
          "goto end_label\n"
          "endif\n"
          "set $n$, b\n"
          "goto twice\n"
          "twice\n"
          "trace at second\n"
          "end_label\n");
    Expect("twice.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading twice.kvx\n"
           "TRACE   Parsing script: Line 3: at first a\n"
           "NOTE   Parsing script: Line 4: \"a == b\" is false\n"
           "TRACE   Parsing script: Line 3: at first b\n"
           "NOTE   Parsing script: Line 4: \"b == b\" is true\n" +
               NoActions("twice.kvx", 12));
}

TEST_F(ScriptWalk, IncludedLinesRunNextAndCountInLineNumbers) {
    // The folder lets "include folder" find a directory, which is reported the same way as a
    // missing file.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "folder"), platform::IoStatus::Ok);
    Write("five.kvx",
          "; included file\n"
          "Set $Inc$, String{From Include}\n"
          "Trace Inside Include $round$\n"
          "ab\n"
          "TRACE last included line");
    Write("main.kvx",
          "set $round$, one\n"
          "again\n"
          "INCLUDE Five.KVX\n"
          "trace after include $inc$ $round$\n"
          "if $round$ == two\n"
          "goto finish\n"
          "endif\n"
          "set $round$, two\n"
          "goto again\n"
          "finish\n"
          "include missing.kvx\n"
          "include folder\n");
    // The second run of the include line inserts the file again, before the
    // lines it inserted the first time, which then run once more.
    Expect("main.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading main.kvx\n"
           "NOTE   Parsing script: Line 3: Including: five.kvx\n"
           "TRACE   Parsing script: Line 6: inside include one\n"
           "TRACE   Parsing script: Line 8: last included line\n"
           "TRACE   Parsing script: Line 9: after include from include one\n"
           "NOTE   Parsing script: Line 10: \"one == two\" is false\n"
           "NOTE   Parsing script: Line 3: Including: five.kvx\n"
           "TRACE   Parsing script: Line 6: inside include two\n"
           "TRACE   Parsing script: Line 8: last included line\n"
           "TRACE   Parsing script: Line 11: inside include two\n"
           "TRACE   Parsing script: Line 13: last included line\n"
           "TRACE   Parsing script: Line 14: after include from include two\n"
           "NOTE   Parsing script: Line 15: \"two == two\" is true\n"
           "WARNING   Parsing script: Line 21: Include failed: missing.kvx file not found (looked for in " +
               platform::MakeAbsolute(dir.path()) + ")\n"
               "WARNING   Parsing script: Line 22: Include failed: folder file not found (looked for in " +
               platform::MakeAbsolute(dir.path()) + ")\n" +
               NoActions("main.kvx", 23));
}

// With no file, and again with a file of that name, the run ends with the mounting note and no
// file-not-found warning.
TEST_F(ScriptWalk, TheTemporaryScriptNameNeedsNoFileAndNoActions) {
    Expect("~tmpscript", 0,
           "NOTE   Parsing script: Line 1: Loading ~tmpscript\n"
           "NOTE   Mounting FS: No file system found\n");
    Write("~tmpscript", "trace generated\n");
    Expect("~tmpscript", 0,
           "NOTE   Parsing script: Line 1: Loading ~tmpscript\n"
           "TRACE   Parsing script: Line 1: generated\n"
           "NOTE   Mounting FS: No file system found\n");
}

// A missing script gives a warning, then a closing FATAL; the folder is the same directory, as an
// absolute path only on Windows.
TEST_F(ScriptWalk, AMissingScriptIsAWarningAndTheRunEndsWithAFatal) {
    // The FATAL names the folder the name was looked for in.
    const std::string here = platform::HostIsWindows() ? platform::MakeAbsolute(dir.path()) : dir.path();
    Expect("absent.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading absent.kvx\n"
           "WARNING   Parsing script: Line 1: File not found: absent.kvx\n"
           "FATAL   Script file not found: absent.kvx (current folder: " + here + ")\n");
    // A folder is not a script file.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "folder.kvx"), platform::IoStatus::Ok);
    Expect("folder.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading folder.kvx\n"
           "WARNING   Parsing script: Line 1: File not found: folder.kvx\n"
           "FATAL   Script file not found: folder.kvx (current folder: " + here + ")\n");
}

// The demo script is run beside a copy of the sample game folder, as it is laid out in the
// sources.
TEST_F(ScriptWalk, TheSampleDemoScriptRuns) {
    // Beside the sample game, as the demo runs it.
    const std::string sample = std::string(KARVEX_SOURCE) + "/sample";
    Write("demo.kvx", testsupport::ReadFileBytes(sample + "/demo.kvx"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
    // Every file of the sample game folder is copied, so the mount finds both BIG archives.
    for (const auto& file : platform::FindFiles(sample + "/game/*"))
        ASSERT_EQ(platform::CopyFileReplace(sample + "/game/" + file.name, dir / ("game/" + file.name)), platform::IoStatus::Ok);
    Expect("demo.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading demo.kvx\n"
           "TRACE   Parsing script: Line 5: hello from karvex\n"
           "NOTE   Parsing script: Line 9: \"false == true\" is false\n"
           "TRACE   Parsing script: Line 13: fifa 2005 is not installed here\n"
           "TRACE   Parsing script: Line 16: saved games live under " + scripttest::PersonalFolder() + "\n"
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
           "NOTE   BIGs work: In-BIG Exporting of data/readme.txt from zdata_00.big to readme.out\n"
           "NOTE   BIGs work: Trying to decomress readme.out\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
           "NOTE   Creating new BH files: game\\zdata_01.bh generated\n"
           "NOTE   Summary: 0 replaced, 0 added, 1 exported, 0 deleted, 0 not done\n");
    // The file exported by the demo must match, byte for byte, the sample's source file for
    // data/readme.txt.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "readme.out"), testsupport::ReadFileBytes(sample + "/source/00/data!readme.txt"));
}
