#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Memory.h"

using platform::kSmallBuffer;
using platform::LargeBuffer;

namespace {
bool AllZero(const LargeBuffer& b) {
    return std::all_of(b.data(), b.data() + b.size(), [](uint8_t c) { return c == 0; });
}
}  // namespace

// Buffers on either side of the heap's bound start as zeros, also where
// the memory held another buffer's bytes before, and move as one owner.
TEST(LargeBuffer, EverySizeStartsAsZerosAndMovesWhole) {
    for (size_t size : {size_t{1}, size_t{4095}, kSmallBuffer - 1, kSmallBuffer, kSmallBuffer + 1, size_t{5} << 20}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 2; ++round) {
            LargeBuffer buffer(size);
            ASSERT_NE(buffer.data(), nullptr);
            EXPECT_EQ(buffer.size(), size);
            EXPECT_TRUE(AllZero(buffer));
            std::memset(buffer.data(), 0xA5, size);  // what the next round's buffer may be given again

            LargeBuffer moved(std::move(buffer));
            EXPECT_EQ(buffer.data(), nullptr);
            EXPECT_EQ(buffer.size(), 0u);
            ASSERT_EQ(moved.size(), size);
            EXPECT_EQ(moved.data()[size - 1], 0xA5);
            LargeBuffer other(16);
            other = std::move(moved);
            EXPECT_EQ(other.size(), size);
            EXPECT_EQ(moved.data(), nullptr);
        }
    }
    EXPECT_EQ(LargeBuffer(0).data(), nullptr);
}
