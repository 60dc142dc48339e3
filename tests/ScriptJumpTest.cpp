// Script files run through the real program: which line a jump lands on when
// labels sit inside skipped blocks or arrive with included lines.
#include <gtest/gtest.h>

#include "ScriptSupport.h"

using scripttest::NoActions;
using scripttest::ScriptTest;

namespace {
// Runs script files through ScriptTest's Write and Expect and compares the whole console output,
// to pin down which line a goto reaches. Each script passes a jump twice, setting a variable in
// between, so the second pass shows where the label was found. The traced line numbers tell which
// copy of a label ran. Included lines count in the numbering, so lines after an include report
// numbers past the script's own, and the count given to NoActions is one past the last line,
// included lines counted.
class ScriptJump : public ScriptTest {};
}  // namespace

TEST_F(ScriptJump, AJumpLandsOnALabelInsideABlockThatWasSkipped) {
    Write("inside.kvx",
          "set $done$, no\n"
          "if a == b\n"
          "inside\n"
          "trace inside $done$\n"
          "if $done$ == yes\n"
          "goto out\n"
          "endif\n"
          "endif\n"
          "set $done$, yes\n"
          "goto inside\n"
          "out\n"
          "trace end\n");
    // On the first pass the false if skips the whole block, so the only trace from inside it is
    // the one after the jump, showing yes.
    Expect("inside.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading inside.kvx\n"
           "NOTE   Parsing script: Line 2: \"a == b\" is false\n"
           "TRACE   Parsing script: Line 4: inside yes\n"
           "NOTE   Parsing script: Line 5: \"yes == yes\" is true\n"
           "TRACE   Parsing script: Line 12: end\n" +
               NoActions("inside.kvx", 13));
}

TEST_F(ScriptJump, AnIncludedLabelBeforeTheFirstOneTakesItsPlace) {
    // The labels are first looked up before the include; the included
    // "target" comes before the script's own, so the jump lands there.
    Write("inc.kvx", "  TARGET  \r\ntrace included target $round$\r\n");
    // The goto start comes before the include, so the labels are looked up while inc.kvx is not
    // yet part of the lines.
    Write("main.kvx",
          "set $round$, one\n"
          "goto start\n"
          "trace never\n"
          "start\n"
          "include inc.kvx\n"
          "if $round$ == two\n"
          "goto done\n"
          "endif\n"
          "set $round$, two\n"
          "goto target\n"
          "target\n"
          "trace script target\n"
          "done\n");
    Expect("main.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading main.kvx\n"
           "NOTE   Parsing script: Line 5: Including: inc.kvx\n"
           "TRACE   Parsing script: Line 7: included target one\n"
           "NOTE   Parsing script: Line 8: \"one == two\" is false\n"
           "TRACE   Parsing script: Line 7: included target two\n"
           "NOTE   Parsing script: Line 8: \"two == two\" is true\n" +
               NoActions("main.kvx", 16));
}

TEST_F(ScriptJump, AnIncludedLabelAfterTheFirstOneDoesNot) {
    Write("late.kvx", "check\ntrace late check\n");
    Write("main.kvx",
          "set $seen$, no\n"
          "goto check\n"
          "check\n"
          "trace check $seen$\n"
          "if $seen$ == yes\n"
          "goto finish\n"
          "endif\n"
          "set $seen$, yes\n"
          "include late.kvx\n"
          "goto check\n"
          "finish\n");
    Expect("main.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading main.kvx\n"
           "TRACE   Parsing script: Line 4: check no\n"
           "NOTE   Parsing script: Line 5: \"no == yes\" is false\n"
           "NOTE   Parsing script: Line 9: Including: late.kvx\n"
           "TRACE   Parsing script: Line 11: late check\n"
           "TRACE   Parsing script: Line 4: check yes\n"
           "NOTE   Parsing script: Line 5: \"yes == yes\" is true\n" +
               NoActions("main.kvx", 14));
}

TEST_F(ScriptJump, ALabelThatOnlyAnIncludedFileHoldsIsFound) {
    // The first jump comes after the include; the label exists only in the
    // included lines, twice, and the first of them wins.
    Write("labels.kvx", "trace included\nonly_here\ntrace first copy\ngoto out\nonly_here\ntrace second copy\n");
    Write("main.kvx",
          "include labels.kvx\n"
          "out\n"
          "if $back$ == yes\n"
          "goto end\n"
          "endif\n"
          "set $back$, yes\n"
          "goto ONLY_HERE\n"
          "end\n");
    Expect("main.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading main.kvx\n"
           "NOTE   Parsing script: Line 1: Including: labels.kvx\n"
           "TRACE   Parsing script: Line 2: included\n"
           "TRACE   Parsing script: Line 4: first copy\n"
           "NOTE   Parsing script: Line 9: \"$back$ == yes\" is false\n"
           "TRACE   Parsing script: Line 4: first copy\n"
           "NOTE   Parsing script: Line 9: \"yes == yes\" is true\n" +
               NoActions("main.kvx", 15));
}
