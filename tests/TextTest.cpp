#include <gtest/gtest.h>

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

TEST(TextHelpers, LowerTouchesOnlyAtoZ) {
    EXPECT_EQ(platform::LowerAZ("MOUNTFS C:\\Games\\FIFA \xC9"), "mountfs c:\\games\\fifa \xC9");
    EXPECT_EQ(platform::UpperAZ("hkey_local_machine"), "HKEY_LOCAL_MACHINE");
}

TEST(TextHelpers, TrimDropsControlAndBlank) {
    EXPECT_EQ(platform::Trim(std::string("\t \r\n x y \x01\0", 12)), "x y");
    EXPECT_EQ(platform::Trim("   "), "");
    EXPECT_TRUE(platform::EqualsNoCase("Install Dir", "install dir"));
    EXPECT_FALSE(platform::EqualsNoCase("a", "ab"));
}
