// The pure encoding helpers: Windows-1252 and UTF-8 both ways, UTF-16, and
// the lowercasing of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Encoding.h"

namespace {

TEST(Encoding, Cp1252AndUtf8RoundTripEveryByte) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    const std::string utf8 = platform::Cp1252ToUtf8(all);
    EXPECT_TRUE(platform::IsValidUtf8(utf8));
    EXPECT_EQ(platform::Utf8ToCp1252(utf8), all);
}

TEST(Encoding, ConversionsFromATable) {
    struct Row {
        const char* what;
        std::string cp1252;
        std::string utf8;
    };
    const std::vector<Row> rows = {
        {"ASCII", "data/kit.fsh", "data/kit.fsh"},
        {"Latin-1 letter", "\xDC" "ber", "\xC3\x9C" "ber"},
        {"euro sign", "\x80", "\xE2\x82\xAC"},
        {"undefined byte", "\x81", "\xC2\x81"},
        {"S caron", "\x8A", "\xC5\xA0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(platform::Cp1252ToUtf8(r.cp1252), r.utf8);
        EXPECT_EQ(platform::Utf8ToCp1252(r.utf8), r.cp1252);
    }
    // Characters the code page lacks, and bytes that are no UTF-8.
    EXPECT_FALSE(platform::Utf8ToCp1252("\xD0\x96"));  // Cyrillic Zhe
    EXPECT_FALSE(platform::Utf8ToCp1252("\xDC" "ber"));
    EXPECT_FALSE(platform::IsValidUtf8("\xC0\x80"));       // overlong
    EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));   // surrogate
    EXPECT_FALSE(platform::IsValidUtf8("\xC3"));           // cut short
    EXPECT_TRUE(platform::IsValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(Encoding, Utf16BothOrdersAndItsFaults) {
    EXPECT_EQ(platform::Utf16ToUtf8(std::string("a\0\xDC\0", 4), false), "a\xC3\x9C");
    EXPECT_EQ(platform::Utf16ToUtf8(std::string("\0a\0\xDC", 4), true), "a\xC3\x9C");
    EXPECT_EQ(platform::Utf16ToUtf8(std::string("\x3D\xD8\x00\xDE", 4), false), "\xF0\x9F\x98\x80");
    EXPECT_FALSE(platform::Utf16ToUtf8(std::string("a\0b", 3), false));            // odd length
    EXPECT_FALSE(platform::Utf16ToUtf8(std::string("\x00\xDE", 2), false));        // lone low surrogate
    EXPECT_FALSE(platform::Utf16ToUtf8(std::string("\x3D\xD8", 2), false));        // lone high surrogate
}

TEST(Encoding, LowerNameKeepsAsciiAsBeforeAndLowersTheCodePagesCapitals) {
    struct Row {
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"DATA/Kits/Team_001.FSH", "data/kits/team_001.fsh"},
        {"[]^_`{|}~@", "[]^_`{|}~@"},
        {"\xDC" "BER \xD7 \x8A\x8C\x8E\x9F \xDE", "\xFC" "ber \xD7 \x9A\x9C\x9E\xFF \xFE"},
        {"\xC3\x9C" "BER \xC3\x97 \xC5\xB8", "\xC3\xBC" "ber \xC3\x97 \xC3\xBF"},  // the same letters in UTF-8
        {"\xD0\x96", "\xD0\x96"},  // a letter outside the code page stays
    };
    for (const Row& r : rows) EXPECT_EQ(platform::LowerName(r.in), r.out) << r.in;
}

}  // namespace
