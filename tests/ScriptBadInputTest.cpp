// Scripts that arrive broken or hostile: binary files, huge lines, unbalanced
// quotes and braces, odd line ends, include cycles. Each ends in an orderly
// way with its messages, never a crash, a hang or unbounded growth.
#include <gtest/gtest.h>

#include "ScriptSupport.h"
#include "script/KVXscnparser.h"

using scripttest::NoActions;
using scripttest::ScriptTest;

namespace {
// Adds nothing to ScriptTest. It gives these tests their own group, and each test writes its files
// into the fixture's folder through Write.
class ScriptBadInput : public ScriptTest {};

// Joins the given number of copies of line. A count of zero gives an empty string. The reserve
// lets counts as large as kMaxScriptLines build the text without repeated regrowth.
std::string Repeat(const std::string& line, size_t times) {
    std::string out;
    out.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) out += line;
    return out;
}

// Builds the NOTE the parser prints when it takes an include. line is the include's line number in
// the combined script, where included lines are counted after the line that includes them.
std::string Including(int line, const std::string& name) {
    return "NOTE   Parsing script: Line " + std::to_string(line) + ": Including: " + name + "\n";
}

// Builds the warning for an include that would push the combined script past either
// kMaxScriptLines or kMaxScriptBytes. It is printed after the Including note for the same line,
// and nothing runs after it.
std::string TooLong(int line, const std::string& name) {
    return "WARNING   Parsing script: Line " + std::to_string(line) + ": Include failed: " + name +
           " would make the script more than " + std::to_string(kMaxScriptLines) + " lines or " +
           std::to_string(kMaxScriptBytes) + " bytes. The rest of the script is skipped\n";
}
}  // namespace

// Only the exact start of the console and the closing summary are checked. What the random bytes
// parse as in between is not fixed, so any order of messages there is accepted as long as the run
// ends normally with exit code 1.
TEST_F(ScriptBadInput, ABinaryFileEndsWithTheFatalMessage) {
    std::string bytes;
    // A fixed seed makes the 65536 bytes the same on every run, so a failure can be reproduced.
    uint32_t state = 12345;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (int i = 0; i < 65536; ++i) {
        // A linear congruential step, wrapping modulo 2^32 through unsigned overflow. The top byte
        // is taken because the low bits of such a generator repeat in short cycles.
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    Write("binary.kvx", bytes);
    auto run = Run("binary.kvx");
    EXPECT_EQ(run.exitCode, 1);
    const std::string start = std::string(scripttest::kBanner) + "NOTE   Parsing script: Line 1: Loading binary.kvx\n";
    EXPECT_EQ(run.console.substr(0, start.size()), start);
    EXPECT_NE(run.console.find("No correct actions found in 'binary.kvx'\n\nStatisics \n"), std::string::npos);
}

TEST_F(ScriptBadInput, ALineOfOneMegabyteIsRunLikeAnyOther) {
    const std::string text(1024 * 1024, 'x');
    const std::string label(1024 * 1024, 'y');
    Write("long.kvx", "trace " + text + "\ngoto " + std::string(1024 * 1024, 'Y') + "\nset $v$, " + text +
                          "\ntrace $v$$v$\n");
    Expect("long.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading long.kvx\n"
           "TRACE   Parsing script: Line 1: " + text + "\n"
           "WARNING   Parsing script: Line 2: Goto failed: no " + label + " label found\n"
           "TRACE   Parsing script: Line 4: " + text + text + "\n" +
               NoActions("long.kvx", 5));
}

TEST_F(ScriptBadInput, UnbalancedQuotesAndBracesFollowTheFieldRules) {
    Write("unbalanced.kvx",
          "set $q$, \"open quote, with comma\n"
          "trace $q$\n"
          "set $b$, string{no close\n"
          "trace $b$\n"
          "set $c$, string{a}b}\n"
          "trace [$c$]\n"
          "if \"a == a\n"
          "trace no condition inside an open quote\n"
          "endif\n"
          "set $d$, string}{x\n"
          "trace $d$\n"
          "if integer{7 == integer{7}}\n"
          "trace an unclosed and a doubled brace still read 7\n"
          "endif\n");
    Expect("unbalanced.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading unbalanced.kvx\n"
           "TRACE   Parsing script: Line 2: \"open quote, with comma\n"
           "TRACE   Parsing script: Line 4: no close\n"
           "TRACE   Parsing script: Line 6: []\n"
           "TRACE   Parsing script: Line 8: no condition inside an open quote\n"
           "TRACE   Parsing script: Line 11: x\n"
           "NOTE   Parsing script: Line 12: \"7 == 7\" is true\n"
           "TRACE   Parsing script: Line 13: an unclosed and a doubled brace still read 7\n" +
               NoActions("unbalanced.kvx", 15));
}

// Each of \r, \n and \r\n ends one line, so the empty \r and the \n\r pair each add a line. The
// counts run: one=1, two=2, empty=3, three=4, empty=5, four=6, five=7. The last line runs without
// a line end, and the summary comes at 8.
TEST_F(ScriptBadInput, CrOnlyLineEndsAndNoFinalLineEnd) {
    Write("cr.kvx", "trace one\rtrace two\r\rtrace three\n\rtrace four\r\ntrace five");
    Expect("cr.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading cr.kvx\n"
           "TRACE   Parsing script: Line 1: one\n"
           "TRACE   Parsing script: Line 2: two\n"
           "TRACE   Parsing script: Line 4: three\n"
           "TRACE   Parsing script: Line 6: four\n"
           "TRACE   Parsing script: Line 7: five\n" +
               NoActions("cr.kvx", 8));
}

TEST_F(ScriptBadInput, AnIncludeCycleStopsOnceTheScriptPassesTheLimit) {
    // 1000 lines, the last of which includes the file again.
    Write("cycle.kvx", Repeat("; filler\r\n", 999) + "Include Cycle.kvx\r\n");
    Write("main.kvx", "include cycle.kvx\ntrace never reached\n");
    // Each include adds 1000 lines to the 2 of main.kvx; the one that would
    // pass the limit is refused and the walk ends there.
    const int allowed = static_cast<int>((kMaxScriptLines - 2) / 1000);
    std::string body = "NOTE   Parsing script: Line 1: Loading main.kvx\n";
    // The loop runs allowed+1 times because the refused include also gets its Including note
    // first, at the same line as the warning that follows.
    for (int i = 0; i <= allowed; ++i) body += Including(1 + 1000 * i, "cycle.kvx");
    // The summary reports the refused include's line, not the end of the file, because the walk
    // stops there.
    body += TooLong(1 + 1000 * allowed, "cycle.kvx") + NoActions("main.kvx", 1 + 1000 * allowed);
    Expect("main.kvx", 1, body);
}

TEST_F(ScriptBadInput, ALoopThatKeepsIncludingStopsAtTheLimitToo) {
    // Gives 5000 lines that print nothing.
    Write("part.kvx", Repeat(";\n", 5000));
    Write("loop.kvx", "again\ninclude part.kvx\ngoto again\n");
    // 3 is the length of loop.kvx. allowed is how many 5000-line inserts fit under kMaxScriptLines
    // before one more would pass it.
    const int allowed = static_cast<int>((kMaxScriptLines - 3) / 5000);
    std::string body = "NOTE   Parsing script: Line 1: Loading loop.kvx\n";
    for (int i = 0; i <= allowed; ++i) body += Including(2, "part.kvx");
    body += TooLong(2, "part.kvx") + NoActions("loop.kvx", 2);
    Expect("loop.kvx", 1, body);
}

TEST_F(ScriptBadInput, AScriptPastTheLimitIsNotRun) {
    Write("huge.kvx", "trace not run\n" + Repeat(";\n", kMaxScriptLines));
    Expect("huge.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading huge.kvx\n"
           "WARNING   Parsing script: Line 1: Script huge.kvx is too large: more than " +
               std::to_string(kMaxScriptLines) + " lines or " + std::to_string(kMaxScriptBytes) +
               " bytes. It is not run\n" + NoActions("huge.kvx", 1));
}

TEST_F(ScriptBadInput, AVariableDoubledInALoopStopsGrowing) {
    // The value doubles on every pass. Once doubling would pass the limit the
    // text is dropped, the value becomes empty and the loop's own test ends it:
    // "string{<value>}z" is "z" only when the value is empty.
    Write("double.kvx",
          "set $v$, " + std::string(96, 'x') + "\n"
          "again\n"
          "set $v$, $v$$v$\n"
          "if string{$v$}z == z\n"
          "goto done\n"
          "endif\n"
          "goto again\n"
          "done\n"
          "trace done [$v$]\n");
    std::string body = "NOTE   Parsing script: Line 1: Loading double.kvx\n";
    // Counts the passes whose doubling stays within kMaxTextBytes, starting from 96: 192, 384 and
    // so on. The next doubling is the one that gets dropped.
    for (size_t size = 96; 2 * size <= kMaxTextBytes; size *= 2)
        body += "NOTE   Parsing script: Line 4: \" == z\" is false\n";
    body += "WARNING   Parsing script: Line 3: Text dropped: expanding its variables would make it longer than " +
            std::to_string(kMaxTextBytes) + " bytes\n"
            "NOTE   Parsing script: Line 4: \"z == z\" is true\n"
            "TRACE   Parsing script: Line 9: done []\n" +
            NoActions("double.kvx", 10);
    Expect("double.kvx", 1, body);
}

TEST_F(ScriptBadInput, AnIncludedFilePastTheByteLimitIsRefusedBeforeItIsRead) {
    {
        // Writing one byte at offset kMaxScriptBytes makes a file of kMaxScriptBytes+1 bytes
        // without building that much data in memory.
        platform::File big = platform::File::Open(dir / "huge.bin", platform::File::Mode::CreateTruncate);
        ASSERT_TRUE(big.IsOpen());
        ASSERT_TRUE(big.Seek(static_cast<int64_t>(kMaxScriptBytes)));
        // The enclosing block ends big's lifetime before the script runs.
        ASSERT_TRUE(big.Write("x"));
    }
    Write("main.kvx", "include huge.bin\ntrace not reached\n");
    Expect("main.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading main.kvx\n" + Including(1, "huge.bin") + TooLong(1, "huge.bin") +
               NoActions("main.kvx", 1));
}
