/*
 * Table-driven tests of the platform text helpers and of the entry-name escaper: mask matching,
 * 32-bit integer parsing, ASCII case mapping, trimming, field picking, line splitting and
 * escaping. Each test passes rows of input and expected result through one helper. On a mismatch
 * it also prints the input, so a failure names its row. The tests share no state and need no
 * order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "big/fifaBIGnaming.h"
#include "platform/Text.h"

using platform::MaskResult;

struct MaskCase {
    const char* mask;
    const char* name;
    MaskResult expected;
};

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, Matches) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(platform::MatchMask(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskTest,
    testing::Values(MaskCase{"*", "", MaskResult::Match}, MaskCase{"*", "data/a.fsh", MaskResult::Match},
                    MaskCase{"*.fsh", "data/kits/a.FSH", MaskResult::Match},
                    MaskCase{"*.fsh", "a.fsh.bak", MaskResult::NoMatch},
                    MaskCase{"data/*/a.fsh", "data/x/y/a.fsh", MaskResult::Match},
                    MaskCase{"?", "", MaskResult::NoMatch}, MaskCase{"a?c", "abc", MaskResult::Match},
                    MaskCase{"a?c", "ac", MaskResult::NoMatch}, MaskCase{"ABC", "abc", MaskResult::Match},
                    MaskCase{"abc", "abcd", MaskResult::NoMatch}, MaskCase{"[a-c]x", "Bx", MaskResult::Match},
                    MaskCase{"[a-c]x", "dx", MaskResult::NoMatch}, MaskCase{"[!a-c]x", "dx", MaskResult::Match},
                    MaskCase{"[!a-c]x", "ax", MaskResult::NoMatch}, MaskCase{"[xyz]", "y", MaskResult::Match},
                    MaskCase{"*a*b*", "xxaxxbxx", MaskResult::Match}, MaskCase{"*a*b", "ab_a_c", MaskResult::NoMatch},
                    MaskCase{"[a-c", "a", MaskResult::Malformed}, MaskCase{"x[]", "x", MaskResult::Malformed},
                    MaskCase{"[!]", "a", MaskResult::Malformed}),
    [](const testing::TestParamInfo<MaskCase>& info) { return "Row" + std::to_string(info.index); });

TEST(ParseInt32, Table) {
    struct Case {
        const char* text;
        std::optional<int32_t> expected;
    };
    // "$" and "0x" mark hex, and a sign and leading spaces are taken. Trailing spaces and a
    // leading tab are refused. Hex wraps into 32 bits, so "$FFFFFFFF" gives -1. Decimal 2147483648
    // and the nine-digit hex value overflow, which gives nullopt.
    const Case cases[] = {
        {"007", 7},          {"  42", 42},        {"-5", -5},          {"+5", 5},
        {"$1F", 31},         {"0x10", 16},        {"0XfF", 255},       {"-$10", -16},
        {"2147483647", 2147483647},               {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},             {"$FFFFFFFF", -1},   {"0x100000000", std::nullopt},
        {"42 ", std::nullopt},                    {"", std::nullopt},  {"   ", std::nullopt},
        {"-", std::nullopt}, {"$", std::nullopt}, {"12a", std::nullopt}, {"\t1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ParseInt32(c.text), c.expected) << "'" << c.text << "'";
}

// Only the ASCII letters change case; the byte 0xC9 stays as it is.
TEST(TextHelpers, LowerTouchesOnlyAtoZ) {
    EXPECT_EQ(platform::LowerAZ("MOUNTFS C:\\Games\\FIFA \xC9"), "mountfs c:\\games\\fifa \xC9");
    EXPECT_EQ(platform::UpperAZ("hkey_local_machine"), "HKEY_LOCAL_MACHINE");
}

TEST(TextHelpers, TrimDropsControlAndBlank) {
    EXPECT_EQ(platform::Trim(std::string("\t \r\n x y \x01\0", 12)), "x y");
    EXPECT_EQ(platform::Trim("   "), "");
    struct Row {
        std::string text, trimmed;
    };
    // Bytes up to space (32) are dropped from both ends, including the trailing zero bytes that
    // the explicit length 12 keeps in the string. '!' and bytes above 127 count as text.
    const Row rows[] = {
        {std::string("\t \r\n x y \x01\0", 12), "x y"},
        {"   ", ""},
        {"", ""},
        {"a", "a"},
        {"\x1F a b\x20", "a b"},
        {"!x!", "!x!"},              // '!' (33) is the first byte kept
        {"\xA0x\xFF", "\xA0x\xFF"},  // bytes above 127 are text
    };
    // The view and the copying Trim must agree on every row, and the pointer check proves the view
    // is a slice of the argument.
    for (const Row& r : rows) {
        const std::string_view view = platform::TrimView(r.text);
        EXPECT_EQ(view, r.trimmed) << "'" << r.text << "'";
        EXPECT_EQ(platform::Trim(r.text), r.trimmed) << "'" << r.text << "'";
        // The view lies inside the text it was given.
        EXPECT_TRUE(view.empty() ||
                    (view.data() >= r.text.data() && view.data() + view.size() <= r.text.data() + r.text.size()));
    }
    EXPECT_TRUE(platform::EqualsNoCase("Install Dir", "install dir"));
    EXPECT_FALSE(platform::EqualsNoCase("a", "ab"));
}

TEST(TextHelpers, TrimmedFieldTakesOneFieldOrNothing) {
    const std::vector<std::string> fields = {" a ", "b", "\t", " c d\r"};
    const struct {
        size_t index;
        const char* field;
    } rows[] = {{0, "a"}, {1, "b"}, {2, ""}, {3, "c d"}, {4, ""}, {100, ""}};
    for (const auto& r : rows) EXPECT_EQ(platform::TrimmedField(fields, r.index), r.field) << r.index;
    EXPECT_EQ(platform::TrimmedField({}, 0), "");
}

TEST(TextHelpers, SplitLinesCutsAtEveryLineEndAndCanRefuseTooMany) {
    struct Row {
        std::string text;
        std::vector<std::string> lines;
    };
    // Rows: CR, LF and CR LF each end a line. A final line end adds no empty line, and two line
    // ends in a row leave an empty line between them.
    const Row rows[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
        {"\n\n", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},      // CR, then CR LF
        {"a\n\rb", {"a", "", "b"}},         // LF CR is two line ends
        {"x\r", {"x"}},
        {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},  // a zero byte is text
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        EXPECT_EQ(platform::SplitLines(r.text), r.lines);
        // With a limit: the lines when there are at most that many, else nothing.
        EXPECT_EQ(platform::SplitLines(r.text, r.lines.size()), r.lines);
        // A limit one below the line count must give nullopt, so the limit is exact. Empty rows
        // skip this check because size() - 1 would wrap.
        if (!r.lines.empty()) {
            EXPECT_EQ(platform::SplitLines(r.text, r.lines.size() - 1), std::nullopt);
        }
    }
}

// The two escapers of messages: control bytes only, and entry names (also
// "%" and every byte from 0x7F up), both as "%" and two upper-case hex digits.
TEST(TextEscape, EscapeControlAndEscapeEntryNameTable) {
    struct Case {
        std::string text;
        std::string control;
        std::string entryName;
    };
    // The "50%" row shows that only the entry-name escaper escapes "%". The UTF-8 row shows that
    // each byte from 0x80 up is escaped on its own, in upper-case hex.
    const Case cases[] = {
        {"", "", ""},
        {"data/kits/a.fsh", "data/kits/a.fsh", "data/kits/a.fsh"},
        {std::string("a\0b", 3), "a%00b", "a%00b"},
        {"\t\r\n\x1f", "%09%0D%0A%1F", "%09%0D%0A%1F"},
        {" ~", " ~", " ~"},
        {"\x7f", "%7F", "%7F"},
        {"50%", "50%", "50%25"},
        {"\x80\xab\xff", "\x80\xab\xff", "%80%AB%FF"},
        {"caf\xc3\xa9\n", "caf\xc3\xa9%0A", "caf%C3%A9%0A"},
    };
    for (const Case& c : cases) {
        // The trace shows the input with its control bytes escaped, so the failure message stays
        // printable.
        SCOPED_TRACE(platform::EscapeControl(c.text));
        EXPECT_EQ(platform::EscapeControl(c.text), c.control);
        EXPECT_EQ(EscapeEntryName(c.text), c.entryName);
    }
}
