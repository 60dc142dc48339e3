// The byte-order helpers, from a table of bytes and the values they hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/Bytes.h"

namespace {

struct BytesRow {
    std::string bytes;  // four bytes as a file holds them
    uint32_t little;    // read little-endian
    uint32_t big;       // read big-endian
    uint32_t big24;     // the first three bytes read big-endian
};

const BytesRow kRows[] = {
    {std::string(4, '\0'), 0x00000000u, 0x00000000u, 0x000000u},
    {"\x12\x34\x56\x78", 0x78563412u, 0x12345678u, 0x123456u},
    {std::string("\xFF\x00\x00\x00", 4), 0x000000FFu, 0xFF000000u, 0xFF0000u},
    {std::string("\x00\x00\x00\x80", 4), 0x80000000u, 0x00000080u, 0x000000u},
    {"\x01\x80\xFE\x7F", 0x7FFE8001u, 0x0180FE7Fu, 0x0180FEu},
    {"\xFF\xFF\xFF\xFF", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFu},
};

}  // namespace

TEST(Bytes, ReadAndWriteEveryRowBothWays) {
    for (const BytesRow& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.little);
        const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
        EXPECT_EQ(platform::ReadLE32(p), r.little);
        EXPECT_EQ(platform::ReadLE32(r.bytes.data()), r.little);
        EXPECT_EQ(platform::ReadBE32(p), r.big);
        EXPECT_EQ(platform::ReadBE32(r.bytes.data()), r.big);
        EXPECT_EQ(platform::ReadBE24(p), r.big24);
        EXPECT_EQ(platform::ReverseBytes32(r.little), r.big);

        std::string out = "x";
        platform::AppendLE32(out, r.little);
        platform::AppendBE32(out, r.big);
        platform::AppendBE24(out, r.big24 | 0xAB000000u);  // bits above 24 are not written
        EXPECT_EQ(out, "x" + r.bytes + r.bytes + r.bytes.substr(0, 3));

        uint8_t stored[6] = {9, 9, 9, 9, 9, 9};
        platform::StoreLE32(stored + 1, r.little);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), 6), "\x09" + r.bytes + "\x09");
    }
}
