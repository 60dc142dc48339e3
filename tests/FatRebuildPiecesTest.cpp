// The per-file pieces of the index rebuild and the .bh files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/faults/TestFaults.h"
#include "log/Karvexlog.h"
#include "index/fifaBH.h"
#include "index/fifaFATrebuild.h"
#include "platform/Bytes.h"
#include "platform/Stream.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Turns bytes into upper-case two-digit hex separated by spaces, so mismatched byte strings are
// readable in failures.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Stored data that starts with a RefPack header declaring size decoded bytes.
std::string RefPackHead(uint32_t size, size_t total) {
    // The data starts with the flag bytes 10 FB and then the decoded size as 24-bit big-endian
    // (1000 becomes 00 03 E8). It is then padded with 0x33 to total bytes.
    std::string s = "\x10\xFB";
    platform::AppendBE24(s, size);
    s.resize(total, '\x33');
    return s;
}

}  // namespace

TEST(FatProtected, BothGameTypesHaveTheirFixedValues) {
    struct Row {
        const char* mask;
        int32_t size;
        uint8_t compressed;
    };
    const std::vector<Row> fifa = {
        {"ball____model58__*.o", 0x18380, 3},
        {"ballhud____model311279296875*.o", 0x6380, 3},
        {"ball____model8428955078125*.o", 0x6380, 3},
        {"net_left____model1020191539*.o", 0x8100, 3},
        {"net_right____model1020191531*.o", 0x6F20, 3},
        {"player____model60*_0.o", 0x11F50, 3},
        {"setplays.big", 0x52ED, 0},
    };
    const std::vector<Row> uefa = {
        {"ball____model58__*.o", 0x18380, 3},
        {"ballhud____model311279296875*.o", 0x6380, 3},
        {"ball____model8428955078125*.o", 0x6380, 3},
        {"net_left____model1020191539*.o", 0x8620, 3},
        {"net_right____model1020191531*.o", 0x7260, 3},
        {"player____model60*_0.o", 0x126B0, 3},
        {"setplays.big", 0x489F, 0},
        {"manager____model2086181640625__*.o", 0x17A20, 3},
        {"manager____model3331298828125__*.o", 0xDFF0, 3},
        {"managerfe____model896331787109375__*.o", 0x17B10, 3},
    };
    // Each game type must give exactly its listed rows, in order. Type names match exactly, so
    // "FIFA2005" and an empty type give empty lists.
    for (const auto& [type, rows] : {std::pair{"fifa2005", fifa}, std::pair{"uefa2005", uefa}}) {
        const std::vector<Triskrec>& list = ProtectedFileList(type);
        ASSERT_EQ(list.size(), rows.size()) << type;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(list[i].mask, rows[i].mask) << type << " row " << i;
            EXPECT_EQ(list[i].fixedSize, rows[i].size) << type << " row " << i;
            EXPECT_EQ(list[i].fixedCompressed, rows[i].compressed) << type << " row " << i;
        }
    }
    EXPECT_TRUE(ProtectedFileList("tcm2005").empty());
    EXPECT_TRUE(ProtectedFileList("FIFA2005").empty());
    EXPECT_TRUE(ProtectedFileList("").empty());
}

// The whole name must match a mask, but case is ignored. A size of 0 means no fixed size, and a
// flag of 3 means no fixed flag. So "data/setplays.big", a player ending _1, or a uefa-only mask
// asked for fifa2005 all give 0 and 3.
TEST(FatProtected, NamesMatchTheMasksWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* type;
        int32_t size;
        uint8_t compressed;
    };
    const std::vector<Case> cases = {
        {"setplays.big", "fifa2005", 21229, 0},
        {"SETPLAYS.BIG", "fifa2005", 21229, 0},
        {"setplays.big", "uefa2005", 18591, 0},
        {"data/setplays.big", "fifa2005", 0, 3},
        {"player____model60x_0.o", "fifa2005", 73552, 3},
        {"Player____Model60_abc_0.O", "uefa2005", 75440, 3},
        {"player____model60x_1.o", "fifa2005", 0, 3},
        {"ball____model58__red.o", "fifa2005", 99200, 3},
        {"manager____model3331298828125__x.o", "uefa2005", 57328, 3},
        {"manager____model3331298828125__x.o", "fifa2005", 0, 3},
        {"setplays.big", "tcm2005", 0, 3},
        {"anything", "fifa2005", 0, 3},
    };
    for (const Case& c : cases) {
        TProtectedInfo info = ProtectedFileInfo(c.name, c.type);
        EXPECT_EQ(info.fixedSize, c.size) << c.name << " " << c.type;
        EXPECT_EQ(info.fixedCompressed, c.compressed) << c.name << " " << c.type;
    }
}

// The size comes from the RefPack header when the data begins with 10 FB and is longer than those
// 5 header bytes; otherwise the stored length is used. A fixed size replaces the size, and a fixed
// flag other than 3 replaces the flag. So setplays ends up plain at 21229, while player keeps the
// flag it reads.
TEST(FatMakeEntry, SizesAndFlagsComeFromTheStoredDataAndTheFixedValues) {
    struct Case {
        const char* what;
        std::string name;
        std::string data;
        std::string type;
        uint32_t size;
        uint8_t compressed;
    };
    const std::vector<Case> cases = {
        {"plain", "data/a.txt", std::string(40, 'a'), "fifa2005", 40, 0},
        {"compressed", "data/a.fsh", RefPackHead(1000, 60), "fifa2005", 1000, 1},
        {"24-bit size", "data/big.o", RefPackHead(9000000, 60), "fifa2005", 9000000, 1},
        {"3 bytes with the signature", "x", std::string("\x10\xFB\x01", 3), "fifa2005", 3, 0},
        {"other flag byte", "x", std::string("\x11\xFB\x00\x10\x00", 5) + std::string(10, 'x'), "fifa2005", 15, 0},
        {"setplays compressed fifa", "setplays.big", RefPackHead(50000, 80), "fifa2005", 21229, 0},
        {"setplays compressed uefa", "setplays.big", RefPackHead(50000, 80), "uefa2005", 18591, 0},
        {"setplays tcm", "setplays.big", RefPackHead(50000, 80), "tcm2005", 50000, 1},
        {"player compressed", "player____model60x_0.o", RefPackHead(123, 50), "fifa2005", 73552, 1},
        {"player plain", "player____model60x_0.o", std::string(50, 'p'), "fifa2005", 73552, 0},
    };
    for (const Case& c : cases) {
        // The stored file lies at offset 16 of the archive, behind other bytes.
        std::string archive = std::string(16, '\xAA') + c.data + std::string(8, '\xBB');
        platform::MemoryStream s(std::vector<uint8_t>(archive.begin(), archive.end()));
        // The stored data lies at offset 16 with file index 7. The archive index is always left at
        // 0 here.
        TFatEntry e = MakeFatEntry(s, c.name, 16, static_cast<uint32_t>(c.data.size()), 7, c.type);
        EXPECT_EQ(e.size, c.size) << c.what;
        EXPECT_EQ(e.compressed, c.compressed) << c.what;
        EXPECT_EQ(e.hashLow, FatHashLow(c.name)) << c.what;
        EXPECT_EQ(e.hashHigh, FatHashHigh(c.name)) << c.what;
        EXPECT_EQ(e.fileIndex, 7u) << c.what;
        EXPECT_EQ(e.bigIndex, 0) << c.what;
    }
}

// If the header is cut off by the end of the stream, or the offset lies past the end, the entry is
// plain, with the size that was passed in.
TEST(FatMakeEntry, DataOutsideTheArchiveCountsAsPlain) {
    std::string archive = std::string(16, '\0') + "\x10\xFB\x00";  // the header is cut by the file's end
    platform::MemoryStream s(std::vector<uint8_t>(archive.begin(), archive.end()));
    TFatEntry cut = MakeFatEntry(s, "a", 16, 100, 0, "fifa2005");
    EXPECT_EQ(cut.size, 100u);
    EXPECT_EQ(cut.compressed, 0);
    TFatEntry past = MakeFatEntry(s, "a", 5000, 100, 0, "fifa2005");
    EXPECT_EQ(past.size, 100u);
    EXPECT_EQ(past.compressed, 0);
}

TEST(BhFile, BytesFollowTheDirectory) {
    // The file starts with "BINF" and the total length as little-endian 32 (0x20). Next come the
    // record count as big-endian (2) and, in both shown cases, the length again as big-endian.
    // Each record then takes 8 bytes: offset and size, each big-endian.
    EXPECT_EQ(Hex(BhFileBytes({{0x100, 0x10}, {0x2000, 0x30}})),
              "42 49 4E 46 20 00 00 00 00 00 00 02 00 00 00 20 00 00 01 00 00 00 00 10 00 00 20 00 00 00 00 30");
    EXPECT_EQ(Hex(BhFileBytes({})), "42 49 4E 46 10 00 00 00 00 00 00 00 00 00 00 10");

    struct Entry {
        std::string name;
        int32_t offset, size;
    };
    std::vector<Entry> directory = {{"a", 256, 3}, {"b", 512, 70000}};
    // BhRecordsOf takes each directory entry's offset and size. 256 becomes 00 00 01 00, and 70000
    // = 0x11170 becomes 00 01 11 70.
    EXPECT_EQ(BhFileBytes(BhRecordsOf(directory)).substr(16), std::string("\0\0\x01\0\0\0\0\x03\0\0\x02\0\0\x01\x11\x70", 16));
}

TEST(BhFile, WrittenBesideAndRenamedIntoPlace) {
    TempDir dir;
    std::string path = dir / "zdata_00.bh";
    ASSERT_TRUE(WriteFileBytes(path, std::string(100, 'o')));
    ASSERT_EQ(platform::SetReadOnly(path), platform::IoStatus::Ok);
    // The old read-only file is replaced by the new bytes, and no "~new" file is left behind.
    EXPECT_EQ(WriteBhFile({{0x100, 0x10}}, path), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path), BhFileBytes({{0x100, 0x10}}));
    EXPECT_FALSE(platform::FileExists(path + "~new"));
    EXPECT_EQ(WriteBhFile({}, dir / "zdata_01.bh"), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(dir / "zdata_01.bh").size(), 16u);
}

TEST(BhFile, FailureIsAWarningAndKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir / "zdata_00.bh";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    platform::faults::Scope faults;
    // Only the first creation fails, so the warning names the .bh path and the old contents stay.
    platform::faults::FailNth(platform::FaultPoint::Create, 1);  // the new file cannot be made
    testing::internal::CaptureStdout();
    int before = LogState().messageCounts[lvWarning];
    EXPECT_EQ(WriteBhFile({{1, 2}}, path), Outcome::Failed);
    std::string text = testsupport::Unix(testing::internal::GetCapturedStdout());
    EXPECT_EQ(text, "WARNING   Cannot create file " + path + "\n");
    // The warning goes to standard output and is also counted in the log's warning tally.
    EXPECT_EQ(LogState().messageCounts[lvWarning], before + 1);
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(WriteBhFile({}, dir / "no folder\\zdata_01.bh"), Outcome::Failed);
}

TEST(BhFile, NamesComeFromTheArchiveSlots) {
    struct Case {
        const char* slot;
        const char* bh;
    };
    const std::vector<Case> cases = {
        {"zdata_07.big", "zdata_07.bh"},
        {"zdata_00.big", "zdata_00.bh"},
        {"a.big.big", "a.bh.bh"},
        {"x.bigger", "x.bhger"},
        {"ZDATA_07.BIG", ""},
        {"zdata_07.Big", ""},
        {"zdata_07", ""},
        {"", ""},
        {"..\\zdata_07.big", ""},
        {"sub/zdata_07.big", ""},
        {"c:zdata_07.big", ""},
    };
    // Every lower-case ".big" is replaced by ".bh", even inside a longer extension such as
    // ".bigger". A name without a lower-case ".big", or with a slash, backslash or colon in it,
    // gives an empty name.
    for (const Case& c : cases) EXPECT_EQ(BhFileName(c.slot), c.bh) << c.slot;
}
