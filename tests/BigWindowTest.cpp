// Reading an archive through one window: what a read returns and when it
// reads the file again.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "TestSupport.h"
#include "big/fifaBIGwindow.h"
#include "platform/Files.h"

using platform::File;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr int64_t kFileSize = 100;

uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>(offset * 7 + 3); }

std::string Pattern() {
    std::string bytes;
    for (int64_t i = 0; i < kFileSize; ++i) bytes += static_cast<char>(ByteAt(i));
    return bytes;
}

// The bytes returned for offset are the file's bytes from there.
void ExpectFileBytes(std::span<const uint8_t> bytes, int64_t offset) {
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], ByteAt(offset + static_cast<int64_t>(i))) << "byte " << i << " from " << offset;
}

struct TRead {
    int64_t offset;
    int64_t wanted;
    int64_t reach;
};

struct TWindowCase {
    const char* what;
    std::optional<TRead> before;  // a read that fills the window first
    TRead read;
    size_t returned;       // how many bytes the read returns
    int64_t fileAfter;     // where the file stands after it: how far it was read
};

const TWindowCase kCases[] = {
    {"a first read fetches up to its reach", std::nullopt, {10, 4, 30}, 30, 40},
    {"a read inside the window reads nothing", TRead{10, 4, 30}, {20, 5, 30}, 20, 40},
    {"the window's last byte is still held", TRead{10, 4, 30}, {39, 1, 30}, 1, 40},
    {"a read across the window's edge fetches again from its offset", TRead{10, 4, 30}, {35, 10, 30}, 30, 65},
    {"a read before the window fetches again", TRead{50, 4, 10}, {45, 2, 10}, 10, 55},
    {"more wanted than the reach fetches what is wanted", std::nullopt, {0, 60, 10}, 60, 60},
    {"the window is cut at the end of the file", std::nullopt, {90, 4, 30}, 10, 100},
    {"more wanted than the file has returns what it has", TRead{0, 4, 50}, {95, 10, 0}, 5, 100},
    {"a read at the end of the file returns nothing", std::nullopt, {100, 1, 30}, 0, 0},
    {"a read past the end of the file returns nothing", TRead{0, 4, 20}, {150, 1, 30}, 0, 20},
    {"a read before the start of the file returns nothing", TRead{0, 4, 20}, {-5, 1, 30}, 0, 20},
};

}  // namespace

TEST(BigWindow, ReturnsTheFileBytesAndReadsTheFileOnlyWhenItMustTable) {
    TempDir dir;
    const std::string path = dir / "archive.big";
    ASSERT_TRUE(WriteFileBytes(path, Pattern()));
    for (const TWindowCase& c : kCases) {
        SCOPED_TRACE(c.what);
        File file = File::Open(path, File::Mode::Read);
        ASSERT_TRUE(file.IsOpen());
        TArchiveWindow window(file);
        EXPECT_EQ(window.Length(), kFileSize);
        if (c.before) {
            const std::span<const uint8_t> first = window.Bytes(c.before->offset, c.before->wanted, c.before->reach);
            ASSERT_GE(static_cast<int64_t>(first.size()), c.before->wanted);
            ExpectFileBytes(first, c.before->offset);
        }
        const std::span<const uint8_t> bytes = window.Bytes(c.read.offset, c.read.wanted, c.read.reach);
        EXPECT_EQ(bytes.size(), c.returned);
        ExpectFileBytes(bytes, c.read.offset);
        EXPECT_EQ(file.Position(), c.fileAfter);
        EXPECT_EQ(window.Holds(c.read.offset, c.read.wanted), bytes.size() >= static_cast<size_t>(c.read.wanted));
    }
}

TEST(BigWindow, AFileCutShortAfterTheWindowWasMadeGivesAShortRead) {
    TempDir dir;
    const std::string path = dir / "archive.big";
    ASSERT_TRUE(WriteFileBytes(path, Pattern()));
    File file = File::Open(path, File::Mode::ReadWrite);
    ASSERT_TRUE(file.IsOpen());
    TArchiveWindow window(file);
    ASSERT_TRUE(file.Seek(50));
    ASSERT_TRUE(file.SetEnd());

    // The window still takes the file for 100 bytes long: the read returns
    // what is there, fewer than wanted, and nothing from the new end on.
    const std::span<const uint8_t> bytes = window.Bytes(40, 20, 30);
    EXPECT_EQ(bytes.size(), 10u);
    ExpectFileBytes(bytes, 40);
    EXPECT_FALSE(window.Holds(40, 20));
    EXPECT_TRUE(window.Bytes(60, 1, 10).empty());
    // A read the cut file still holds is whole again.
    const std::span<const uint8_t> again = window.Bytes(0, 8, 0);
    EXPECT_EQ(again.size(), 8u);
    ExpectFileBytes(again, 0);
}
