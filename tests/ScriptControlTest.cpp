// Script files run through the real program: conditions and their blocks,
// "else", "trace" and "break".
#include <gtest/gtest.h>

#include "ScriptSupport.h"

using scripttest::NoActions;
using scripttest::ScriptTest;

namespace {
// Adds nothing to ScriptTest. It gives these tests their own group name.
class ScriptControl : public ScriptTest {};
}  // namespace

TEST_F(ScriptControl, NestedBlocksAndTheSkipRule) {
    Write("blocks.kvx",
          "if a == a\n"                         // 1
          "trace outer true\n"                  // 2
          "if a == b\n"                         // 3
          "trace inner false\n"                 // 4
          "endif\n"                             // 5
          "trace after inner\n"                 // 6
          "endif\n"                             // 7
          "if a == b\n"                         // 8
          "trace skipped outer\n"               // 9
          "if a == a\n"                         // 10
          "trace skipped inner\n"               // 11
          "endif\n"                             // 12
          "trace still skipped\n"               // 13
          "endif\n"                             // 14
          "trace after outer\n"                 // 15
          "if x == y\n"                         // 16
          "trace picture.gif here\n"            // 17: "if " opens a block
          "endif\n"                             // 18
          "trace skipped because of gif\n"      // 19
          "endif\n"                             // 20
          "if x == y\n"                         // 21
          "if z == z\n"                         // 22
          "endif \n"                            // 23: opens and closes at once
          "trace skipped by endif blank\n"      // 24
          "endif\n"                             // 25
          "trace skipped too\n"                 // 26
          "endif\n"                             // 27
          "if endif == x\n"                     // 28: stops the skip at once
          "trace not skipped\n"                 // 29
          "endif\n"                             // 30
          "if x==x!=y\n"                        // 31: equality of x and "x!=y"
          "trace skipped\n"                     // 32
          "endif\n"                             // 33
          "if x == y\n"                         // 34
          "trace the rest is skipped\n");       // 35
    Expect("blocks.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading blocks.kvx\n"
           "NOTE   Parsing script: Line 1: \"a == a\" is true\n"
           "TRACE   Parsing script: Line 2: outer true\n"
           "NOTE   Parsing script: Line 3: \"a == b\" is false\n"
           "TRACE   Parsing script: Line 6: after inner\n"
           "NOTE   Parsing script: Line 8: \"a == b\" is false\n"
           "TRACE   Parsing script: Line 15: after outer\n"
           "NOTE   Parsing script: Line 16: \"x == y\" is false\n"
           "NOTE   Parsing script: Line 21: \"x == y\" is false\n"
           "NOTE   Parsing script: Line 28: \"endif == x\" is false\n"
           "TRACE   Parsing script: Line 29: not skipped\n"
           "NOTE   Parsing script: Line 31: \"x == x%03y\" is false\n"  // the control byte is shown escaped
           "NOTE   Parsing script: Line 34: \"x == y\" is false\n" +
               // The skip ran past the last line: the walk ends one line further on.
               NoActions("blocks.kvx", 37));
}

// Each of the first three ifs is not a full condition: a single "=", an empty side after
// expansion, and two operators. None prints a note, and each body runs as if there were no if.
TEST_F(ScriptControl, LinesThatAreNoConditionLeaveTheirBlockToRun) {
    // The folder is made with capitals and a space, while the script names it in lower case, so
    // exists{} matching the folder is what is tested here.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "Sub Folder"), platform::IoStatus::Ok);
    Write("conditions.kvx",
          "set $empty$, string{}\n"
          "if a = b\n"
          "trace single equals runs\n"
          "endif\n"
          "if x == $empty$\n"
          "trace empty side runs\n"
          "endif\n"
          "if a == b == c\n"
          "trace two operators run\n"
          "endif\n"
          "if exists{sub folder} == true\n"
          "trace folder exists\n"
          "endif\n"
          "if exists{no such file} != false\n"
          "trace skipped\n"
          "endif\n"
          "if $dir_fifa2005$ == c:\\program files\\ea sports\\fifa 2005\n"
          "trace skipped: the registry keeps its capitals\n"
          "endif\n"
          "if  integer{010}!=string{10}  \n"
          "trace skipped\n"
          "endif\n");
    // The notes show each side after expansion: exists{} turns into true or false, and
    // integer{010} into 10. Spaces are padded around the operator and the extra spaces around the
    // line are dropped. The comparison keeps case, so the expanded folder path does not equal its
    // lower-case spelling.
    Expect("conditions.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading conditions.kvx\n"
           "TRACE   Parsing script: Line 3: single equals runs\n"
           "TRACE   Parsing script: Line 6: empty side runs\n"
           "TRACE   Parsing script: Line 9: two operators run\n"
           "NOTE   Parsing script: Line 11: \"true == true\" is true\n"
           "TRACE   Parsing script: Line 12: folder exists\n"
           "NOTE   Parsing script: Line 14: \"false != false\" is false\n"
           "NOTE   Parsing script: Line 17: \"C:\\Program Files\\EA SPORTS\\FIFA 2005 == "
           "c:\\program files\\ea sports\\fifa 2005\" is false\n"
           "NOTE   Parsing script: Line 20: \"10 != 10\" is false\n" +
               NoActions("conditions.kvx", 23));
}

// An else does not end or reverse a block. After a true if the line after else still runs. After a
// false if it stays skipped, even when the else is written in capitals with spaces around it. A
// stray else at the end prints nothing.
TEST_F(ScriptControl, ElseIsALineWithoutEffect) {
    Write("else.kvx",
          "if a == a\n"
          "trace true branch\n"
          "else\n"
          "trace after else also runs\n"
          "endif\n"
          "if a == b\n"
          "trace false branch\n"
          "  ELSE  \n"
          "trace after else is skipped\n"
          "endif\n"
          "else anything\n");
    Expect("else.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading else.kvx\n"
           "NOTE   Parsing script: Line 1: \"a == a\" is true\n"
           "TRACE   Parsing script: Line 2: true branch\n"
           "TRACE   Parsing script: Line 4: after else also runs\n"
           "NOTE   Parsing script: Line 6: \"a == b\" is false\n" +
               NoActions("else.kvx", 12));
}

// The break text has its variable expanded and is shown in lower case: String{Stop Here} becomes
// "stop here". The run ends at once with no closing summary, yet still with exit code 1.
TEST_F(ScriptControl, BreakEndsTheRunWithExitCodeOne) {
    Write("break.kvx",
          "trace before\n"
          "set $why$, String{Stop Here}\n"
          "break $why$ now\n"
          "trace never\n");
    Expect("break.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading break.kvx\n"
           "TRACE   Parsing script: Line 1: before\n"
           "BREAK   Parsing script: Line 3: stop here now\n");
    // A line of just "break" has the word as its text; "trace" alone is no action.
    Write("alone.kvx", "trace\n  BREAK  \ntrace never\n");
    Expect("alone.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading alone.kvx\n"
           "BREAK   Parsing script: Line 2: break\n");
}
