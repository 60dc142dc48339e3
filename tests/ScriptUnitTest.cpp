// The script engine's pieces, run in this process from tables of cases.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "TestSupport.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {
using Fields = std::vector<std::string>;

// Messages are counted but not shown while these tests run.
class ScriptUnit : public testing::Test {
protected:
    void SetUp() override {
        LogState().consoleOutput = false;
        before = LogState().messageCounts;
    }
    void TearDown() override { LogState().consoleOutput = true; }
    int Logged(uint8_t level) const { return LogState().messageCounts[level] - before[level]; }
    void Recount() { before = LogState().messageCounts; }

    scnparser parser;
    std::array<int32_t, 5> before{};
};
}  // namespace

TEST(ScriptSplitFields, CutsAtSeparatorsAndLineEndsOutsideQuotes) {
    struct Case {
        std::string text, separators;
        Fields fields;
    };
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {",a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {" a , b ", ",", {" a ", " b "}},
        {"a\r\nb\rc\nd", ",", {"a", "b", "c", "d"}},
        {"'a,b',c", ",", {"'a,b'", "c"}},
        {"\"a,b\",c", ",", {"\"a,b\"", "c"}},
        {"'a\"b,c',d", ",", {"'a\"b,c'", "d"}},
        {"x\"unclosed, rest", ",", {"x\"unclosed, rest"}},
        {"it's, here", ",", {"it's, here"}},
        {"'a'\"b,c\",d", ",", {"'a'\"b,c\"", "d"}},
        {"string{abc}", "{}", {"string", "abc"}},
        {"string{}", "{}", {"string"}},
        {"string{a}b", "{}", {"string", "a", "b"}},
        {"hkey_current_user:software\\x:personal", ":", {"hkey_current_user", "software\\x", "personal"}},
        {"a\x02 b", "\x02", {"a", " b"}},
        {std::string("a\0b,c", 5), ",", {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(scnparser::SplitFields(c.text, c.separators), c.fields) << c.text;
}

TEST_F(ScriptUnit, EvaluateReadsTheTextIntegerAndExistsForms) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "file.txt", "x"));
    struct Case {
        std::string expression, value;
        int warnings;
    };
    const Case cases[] = {
        {"", "", 0},
        {"  plain text \t", "plain text", 0},
        {"string{Hello World}", "Hello World", 0},
        {"  string{ padded }  ", " padded ", 0},
        {"STRING{x}", "STRING{x}", 0},         // form word only in capitals: plain text
        {"String{string}", "string", 0},       // the word occurs (in the braces): a form
        {"stringy{a}", "a", 0},                // begins with the word: a form
        {"string{}", "", 0},
        {"string{a}b", "", 0},
        {"string{a", "a", 0},
        {"string", "", 0},
        {"integer{007}", "7", 0},
        {"integer{   -12}", "-12", 0},
        {"integer{+5}", "5", 0},
        {"integer{$1F}", "31", 0},
        {"integer{0x10}", "16", 0},
        {"integer{2147483647}", "2147483647", 0},
        {"integer{2147483648}", "", 1},
        {"integer{7 }", "", 1},
        {"integer{}", "", 1},
        {"integer{abc}", "", 1},
        {"exists{" + dir.path() + "}", "true", 0},
        {"exists{" + dir.path() + "/file.txt}", "true", 0},
        {"exists{" + dir.path() + "/missing.txt}", "false", 0},
        {"exists{}", "false", 0},
        {"existsx", "false", 0},
    };
    for (const Case& c : cases) {
        Recount();
        EXPECT_EQ(parser.Evaluate(c.expression), c.value) << c.expression;
        EXPECT_EQ(Logged(lvWarning), c.warnings) << c.expression;
        EXPECT_EQ(Logged(lvNote), 0) << c.expression;
    }
}

TEST_F(ScriptUnit, RegistryReferencesThatCannotBeReadGiveAWarningAndNoValue) {
    struct Case {
        std::string expression, value;
        int notes, warnings;
    };
    const Case cases[] = {
        // Another root is not read: the text stands as the value.
        {"registry{hkey_users:software\\x:name}", "registry{hkey_users:software\\x:name}", 1, 0},
        {" Registry{other:a:b} ", "Registry{other:a:b}", 0, 0},  // no lowercase "registry": plain text
        // No braces, or fewer than three ':' parts: the reference's own warning, then "empty".
        {"registry", "", 0, 2},
        {"registry hkey_current_user:a:b", "", 0, 2},
        {"registry{}", "", 0, 2},
        {"registry{hkey_current_user:software}", "", 0, 2},
        {"registry{hkey_current_user::personal}", "", 0, 2},
    };
    for (const Case& c : cases) {
        Recount();
        EXPECT_EQ(parser.Evaluate(c.expression), c.value) << c.expression;
        EXPECT_EQ(Logged(lvNote), c.notes) << c.expression;
        EXPECT_EQ(Logged(lvWarning), c.warnings) << c.expression;
    }
}

TEST_F(ScriptUnit, ExpandVariablesMakesOnePassInArrayOrder) {
    parser.variables = {{"$a$", "A-$b$"}, {"$b$", "B"}, {"$c$", "C-$a$"}, {"$s$", "$s$!"}, {"x", "Y"}};
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no variables", "no variables"},
        {"[$a$]", "[A-B]"},       // a value naming a later variable is expanded by it
        {"[$c$]", "[C-$a$]"},     // one naming an earlier variable is not
        {"[$s$]", "[$s$!]"},      // nor one naming its own
        {"$a$$a$", "A-BA-B"},
        {"$undefined$ $A$", "$undefined$ $A$"},
        {"xabcx", "YabcY"},       // names match anywhere, letter case included
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(parser.ExpandVariables(text), expanded) << text;
}

TEST_F(ScriptUnit, ExpansionThatWouldPassTheLimitIsRefused) {
    parser.variables = {{"$big$", std::string(1024 * 1024, 'x')}};
    std::string text;
    for (size_t i = 0; i <= kMaxTextBytes / (1024 * 1024); ++i) text += "$big$";
    EXPECT_EQ(parser.ExpandVariables(text), "");
    EXPECT_EQ(Logged(lvWarning), 1);
    EXPECT_EQ(parser.ExpandVariables("$big$").size(), 1024u * 1024u);
}

TEST(ScriptSkipRule, StopsAtTheEndifThatClosesTheBlock) {
    struct Case {
        Fields lines;
        size_t start, stop;
    };
    const Case cases[] = {
        {{"if a == b", "trace x", "endif", "after"}, 0, 2},
        {{"if a == b", "if c == d", "trace", "endif", "trace", "endif", "after"}, 0, 5},
        // Any line with "if " opens a block, whatever its action.
        {{"if a == b", "-a pic.gif ,x", "endif", "trace", "endif", "after"}, 0, 4},
        // A nested "endif " with a trailing blank opens and closes at once.
        {{"if a == b", "if c == d", "endif ", "trace", "endif", "trace", "endif"}, 0, 6},
        // At the first level it closes the block.
        {{"if a == b", "endif ", "after"}, 0, 1},
        // An "if" line that contains "endif" stops at once.
        {{"if endif == x", "trace"}, 0, 0},
        // Any text containing "endif" closes at the first level.
        {{"if a == b", "trace sendif", "x", "endif"}, 0, 1},
        // "else" is passed over.
        {{"if a == b", "else", "trace", "endif"}, 0, 3},
        // Without a closing line the rest is skipped.
        {{"if a == b", "trace", "if c == d", "endif"}, 0, 4},
        {{"if a == b"}, 0, 1},
        {{"trace", "if a == b", "endif", "endif"}, 1, 2},
        // "if" without a blank after it opens nothing.
        {{"if a == b", "iffy", "endif", "x"}, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scnparser::SkipBlock(c.lines, c.start), c.stop) << testing::PrintToString(c.lines);
    }
}

TEST_F(ScriptUnit, ArchiveNumbersAbove99OrNotIntegersAreMinusOneWithAWarning) {
    const std::tuple<std::string, int32_t, int> cases[] = {
        {"3", 3, 0},       {"0", 0, 0},         {"99", 99, 0},   {"100", -1, 1}, {"x", -1, 1},
        {"", -1, 1},       {"-5", -5, 0},       {"$63", 99, 0},  {"0x64", -1, 1}, {"3x", -1, 1},
        {"  42", 42, 0},   {"2147483648", -1, 1},
    };
    for (const auto& [text, number, warnings] : cases) {
        Recount();
        EXPECT_EQ(parser.ArchiveNumber(text), number) << text;
        EXPECT_EQ(Logged(lvWarning), warnings) << text;
    }
}

TEST_F(ScriptUnit, ExecuteActionReadsTheActionWordAndReturnsMarkers) {
    struct Case {
        std::string line, word, argument;
        int notes, warnings, traces;
    };
    const Case cases[] = {
        {"", "", "", 0, 0, 0},
        {"ab", "", "", 0, 0, 0},
        {"  \t  ; goto x", "", "", 0, 0, 0},
        {";goto x", "", "", 0, 0, 0},
        {"goto target", "goto", "target", 0, 0, 0},
        {"\t goto    spaced label  \r", "goto", "spaced label", 0, 0, 0},
        {"goto", "", "", 0, 0, 0},           // alone: names no action
        {"goto\ttab", "", "", 0, 0, 0},      // a tab is no blank
        {"GOTO x", "", "", 0, 1, 0},         // the walk lowercases, not the action: an unknown word
        {"goto|3 x", "goto", "x", 0, 0, 0},
        {"goto|x x", "goto", "x", 0, 1, 0},
        {"unknown|100 x", "", "", 0, 2, 0},  // the number is read for every word; then the unknown word
        {"else", "else", "", 0, 0, 0},
        {"  else  ", "else", "", 0, 0, 0},
        {"else anything", "else", "", 0, 0, 0},
        {"trace", "", "", 0, 0, 0},
        {"trace hello", "", "", 0, 0, 1},
        {"include missing-file.kvx", "", "", 0, 1, 0},
        {"if a == a", "if", "true", 1, 0, 0},
        {"if a==b", "if", "false", 1, 0, 0},
        {"if a != b", "if", "true", 1, 0, 0},
        {"if a = a", "", "", 0, 0, 0},
        {"if a == b == c", "", "", 0, 0, 0},
        {"if a ==", "", "", 0, 0, 0},
        {"if 'a == b'", "", "", 0, 0, 0},
        {"label_line", "", "", 0, 0, 0},
        {"set|3 $x$, y", "", "", 0, 0, 0},  // "set" is only the word itself
        {"endif", "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Recount();
        ControlMarker marker = parser.ExecuteAction(c.line);
        EXPECT_EQ(marker.word, c.word) << c.line;
        EXPECT_EQ(marker.argument, c.argument) << c.line;
        EXPECT_EQ(Logged(lvNote), c.notes) << c.line;
        EXPECT_EQ(Logged(lvWarning), c.warnings) << c.line;
        EXPECT_EQ(Logged(lvTrace), c.traces) << c.line;
    }
    EXPECT_TRUE(parser.variables.empty());
}

TEST_F(ScriptUnit, SetDefinesReplacesAndCopiesValues) {
    parser.variables = {{"$dir_fifa2005$", "C:\\Games"}};
    parser.ExecuteAction("set $x$, string{one}");
    parser.ExecuteAction("set $y$ , $x$ ");  // copies the current value
    parser.ExecuteAction("set $x$, two, three");
    parser.ExecuteAction("set $dir_fifa2005$, d:\\other");
    parser.ExecuteAction("set $z$, \"quoted, comma\"");
    parser.ExecuteAction("set $w$, string{a,b}");
    EXPECT_EQ(Logged(lvWarning), 0);
    parser.ExecuteAction("set $novalue$");  // no value: a warning and an empty value
    parser.ExecuteAction("set ,");          // no name: a warning and nothing defined
    EXPECT_EQ(Logged(lvWarning), 2);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"$dir_fifa2005$", "d:\\other"}, {"$x$", "two"}, {"$y$", "one"},
        {"$z$", "\"quoted, comma\""},   {"$w$", "a"},   {"$novalue$", ""},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const TVariable& v : parser.variables) got.emplace_back(v.name, v.value);
    EXPECT_EQ(got, expected);
}

TEST_F(ScriptUnit, ExecuteLinesLowercasesAndInsertsIncludedLines) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "inc.kvx", "Trace A\r\nSET $V$, Two\rlast"));
    std::vector<std::string> list = {"INCLUDE " + dir.path() + "/inc.kvx", "Trace $V$"};
    parser.ExecuteLines(list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1], "trace a");
    EXPECT_EQ(list[2], "set $v$, two");
    EXPECT_EQ(list[3], "last");
    EXPECT_EQ(list[4], "trace $v$");
    EXPECT_EQ(parser.currentLine, 5);
    EXPECT_EQ(Logged(lvTrace), 2);
    ASSERT_EQ(parser.variables.size(), 1u);
    EXPECT_EQ(parser.variables[0].value, "two");
}
