// The game index fifa.fat: name hash, reading, validity, searching, writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "platform/faults/TestFaults.h"
#include "log/Karvexlog.h"
#include "index/fifaFATclass.h"

using bigfixture::LE32;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Pads the name with zero bytes to the 16-byte width of an archive name slot. "zdata_00.big" has
// 12 characters, so it gets 4 zeros; a 16-character name gets none and has no terminator.
std::string Slot(const std::string& name) {
    std::string s = name;
    s.resize(16, '\0');
    return s;
}

// One 20-byte entry as it lies on disk.
std::string EntryBytes(const std::string& name, uint32_t fileIndex, uint32_t size, uint8_t big, uint8_t compressed) {
    // The entry is laid out as low hash, high hash, file index and size (each little-endian
    // 32-bit), then one byte for the archive index, one for the compressed flag and two spare
    // zeros: 16+1+1+2 = 20 bytes.
    return LE32(FatHashLow(name)) + LE32(FatHashHigh(name)) + LE32(fileIndex) + LE32(size) + static_cast<char>(big) +
           static_cast<char>(compressed) + std::string(2, '\0');
}

// An index with the given slots and entry bytes; entryCount as given.
std::string FatBytes(const std::vector<std::string>& slots, const std::string& entries, uint32_t entryCount,
                     uint32_t entrySize = 20, bool trailer = true) {
    // The header is "BFAT", a reserved 32-bit field, the slot count and then 16 bytes per slot.
    // With 99 slots and no entries the whole index is 12 + 1584 + 12 (separator, entry size, entry
    // count) + 4 (trailer) = 1612 bytes.
    std::string out = "BFAT" + LE32(0) + LE32(static_cast<uint32_t>(slots.size()));
    for (const std::string& s : slots) out += s;
    // The entry count is written as given rather than derived from the entry bytes, so a test can
    // declare more entries than the file holds.
    out += LE32(0xFFFFFFFF) + LE32(entrySize) + LE32(entryCount) + entries;
    if (trailer) out += LE32(0xFFFFFFFF);
    return out;
}

using testsupport::LogCapture;

}  // namespace

// The high part is small in every row (40 to 227), and the next test checks that it stays within
// one byte.
TEST(FatHash, KnownNamesGiveTheirHashes) {
    struct Row {
        std::string name;
        uint32_t high, low;
    };
    const std::vector<Row> rows = {
        {"", 226, 0x47B8A2},
        {"a", 227, 0x093ED963},
        {"abc", 40, 0x545C6BC8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FatHashHigh(r.name), r.high) << r.name;
        EXPECT_EQ(FatHashLow(r.name), r.low) << r.name;
        // The full hash puts the high part in the upper 32 bits and the low part in the lower 32.
        // For "a" that is 227 << 32 | 0x093ED963.
        EXPECT_EQ(FatNameHash(r.name), (static_cast<uint64_t>(r.high) << 32) | r.low) << r.name;
    }
}

// Hashing folds neither letter case nor slash direction. The high part stays at most 255 for
// short, 300-character and non-ASCII byte names.
TEST(FatHash, NamesAreHashedExactlyAsGiven) {
    EXPECT_NE(FatNameHash("ABC"), FatNameHash("abc"));
    EXPECT_NE(FatNameHash("data/a.fsh"), FatNameHash("data\\a.fsh"));
    for (const std::string& name : std::vector<std::string>{"x", "data/kits/kit_1234.fsh", std::string(300, 'q'), std::string("\xE9t\xE9", 3)})
        EXPECT_LE(FatHashHigh(name), 255u) << name;
}

TEST(FatFile, NewIndexIs1612BytesAndReadsBackWithoutMessages) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    ASSERT_EQ(CreateEmptyFat(path), Outcome::Ok);
    std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1612u);
    std::vector<std::string> slots;
    for (int k = 0; k < 99; ++k) slots.push_back(Slot(FatBigName(k)));
    EXPECT_EQ(bytes, FatBytes(slots, "", 0));
    // Slot k begins at 12 + 16k, so slot 12 lies at offset 204.
    EXPECT_EQ(bytes.substr(12 + 16 * 12, 16), Slot("zdata_12.big"));

    TfifaFAT fat;
    LogCapture log;
    // Read returns an empty string when it succeeds and the fatal text otherwise. The log capture
    // shows that a fresh index raises no message.
    ASSERT_EQ(fat.Read(path), "");
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(fat.bigCount, 99u);
    ASSERT_EQ(fat.bigNames.size(), 99u);
    EXPECT_EQ(fat.bigNames[0], "zdata_00.big");
    EXPECT_EQ(fat.bigNames[98], "zdata_98.big");
    EXPECT_EQ(fat.entrySize, 20u);
    EXPECT_EQ(fat.entries.size(), 0u);
    EXPECT_TRUE(fat.entries.empty());
    EXPECT_EQ(fat.fileName, path);
}

// The old 5000-byte file is replaced by a 1612-byte one, and no "~new" file is left beside it. A
// path inside a missing folder gives Failed.
TEST(FatFile, CreateEmptyFatReplacesAnOldIndex) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    ASSERT_TRUE(WriteFileBytes(path, std::string(5000, 'x')));
    ASSERT_EQ(CreateEmptyFat(path), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path).size(), 1612u);
    EXPECT_FALSE(platform::FileExists(path + "~new"));
    EXPECT_EQ(CreateEmptyFat(dir / "missing\\fifa.fat"), Outcome::Failed);
}

TEST(FatFile, EntriesAreReadAndWrittenBackByteForByte) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    std::string entries = EntryBytes("data/a.fsh", 0, 100, 0, 0) + EntryBytes("data/b.o", 1, 9000000, 0, 1) +
                          EntryBytes("x.big", 0, 21229, 3, 0);
    // Byte 19 of the entry list is the last spare byte of the first entry, so it shows up as
    // spare[1].
    entries[19] = '\x7F';  // a spare byte that is not zero is kept
    std::string original = FatBytes({Slot("zdata_00.big"), Slot("zdata_01.big"), Slot(""), Slot("zdata_03.big")},
                                     entries, 3);
    // Offset 4 is the reserved field that follows "BFAT". Read keeps it and Save writes it back
    // unchanged.
    original.replace(4, 4, LE32(0x12345678));  // reserved, kept
    ASSERT_TRUE(WriteFileBytes(path, original));

    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    ASSERT_EQ(fat.entries.size(), 3u);
    EXPECT_EQ(fat.reserved, 0x12345678u);
    // An all-zero slot reads as an empty name and still takes its place, so the later slot keeps
    // index 3.
    EXPECT_EQ(fat.bigNames, (std::vector<std::string>{"zdata_00.big", "zdata_01.big", "", "zdata_03.big"}));
    EXPECT_EQ(fat.entries[1].size, 9000000u);
    EXPECT_EQ(fat.entries[1].compressed, 1);
    EXPECT_EQ(fat.entries[1].fileIndex, 1u);
    // The archive index is kept as read, even though it points at the fourth slot.
    EXPECT_EQ(fat.entries[2].bigIndex, 3);
    EXPECT_EQ(fat.entries[0].spare[1], 0x7F);
    EXPECT_EQ(fat.Save(), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path), original);
    EXPECT_FALSE(platform::FileExists(path + "~new"));
}

// With entry size 24, each entry carries 4 bytes past the 20 standard ones. These go into extra
// and are written back, and FindEntry still works with the wider stride.
TEST(FatFile, WiderEntriesKeepTheirExtraBytes) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    std::string entries = EntryBytes("a", 0, 1, 0, 0) + "WXYZ" + EntryBytes("b", 1, 2, 0, 0) + "wxyz";
    std::string original = FatBytes({Slot("zdata_00.big")}, entries, 2, 24);
    ASSERT_TRUE(WriteFileBytes(path, original));
    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    ASSERT_EQ(fat.entries.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fat.entries[1].extra), 4), "wxyz");
    EXPECT_EQ(fat.FindEntry("b"), 1);
    EXPECT_EQ(fat.Save(), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path), original);
}

// Each case declares 10 entries. In the first, 4*20+7 = 87 bytes remain, so the four whole entries
// are kept, the partial fifth is dropped and a NOTE is logged. A missing trailer alone is silent.
// A count of 0xFFFFFFFF keeps the 10 entries present with a NOTE, because the 4 trailer bytes are
// too short to be an entry.
TEST(FatFile, ShortEntryListIsANoteAndKeepsTheWholeEntries) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    std::string entries;
    for (uint32_t i = 0; i < 10; ++i) entries += EntryBytes("f" + std::to_string(i), i, i, 0, 0);
    struct Case {
        const char* what;
        std::string bytes;
        size_t expected;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"ends inside the fifth entry", FatBytes({Slot("zdata_00.big")}, entries.substr(0, 4 * 20 + 7), 10, 20, false),
         4, "NOTE   FAT is slightly damaged... \n"},
        {"only the trailer is missing", FatBytes({Slot("zdata_00.big")}, entries, 10, 20, false), 10, ""},
        {"count beyond the file", FatBytes({Slot("zdata_00.big")}, entries, 0xFFFFFFFF), 10,
         "NOTE   FAT is slightly damaged... \n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        TfifaFAT fat;
        LogCapture log;
        ASSERT_EQ(fat.Read(path), "");
        EXPECT_EQ(log.Text(), c.log) << c.what;
        EXPECT_EQ(fat.entries.size(), c.expected) << c.what;
        EXPECT_EQ(fat.FindEntry("f3"), 3) << c.what;
        EXPECT_EQ(fat.Save(), Outcome::Ok);
        // Save writes the count of entries actually kept, followed by a trailer, whatever count
        // the file declared.
        EXPECT_EQ(ReadFileBytes(path), FatBytes({Slot("zdata_00.big")}, entries.substr(0, 20 * c.expected),
                                                static_cast<uint32_t>(c.expected)))
            << c.what;
    }
}

// Slots are trimmed of leading and trailing spaces, tabs, line ends and zero padding. A full
// 16-character slot is read whole. On saving, each name is zero-padded back to 16 bytes.
TEST(FatFile, NameSlotsAreTrimmedAndWrittenBackZeroPadded) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    const std::vector<std::string> slots = {Slot(" zdata_05.big"), "zdata_05.big    ", Slot("\tzdata_05.big\r\n"),
                                            "abcdefghijklmnop"};
    ASSERT_TRUE(WriteFileBytes(path, FatBytes(slots, "", 0)));
    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    EXPECT_EQ(fat.bigNames,
              (std::vector<std::string>{"zdata_05.big", "zdata_05.big", "zdata_05.big", "abcdefghijklmnop"}));
    EXPECT_EQ(fat.Save(), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path), FatBytes({Slot("zdata_05.big"), Slot("zdata_05.big"), Slot("zdata_05.big"),
                                             "abcdefghijklmnop"},
                                            "", 0));
}

TEST(FatFile, IndexesThatCannotBeHeldAreNotValid) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    const std::string invalid = path + " is not a valid FAT file.";
    struct Case {
        const char* what;
        std::string bytes;
        std::string fatal;
    };
    std::string good = FatBytes({Slot("zdata_00.big")}, EntryBytes("a", 0, 1, 0, 0), 1);
    std::string hugeCount = good;
    // Offset 8 is the slot count. 0x10000000 is the 268435456 named in the message.
    hugeCount.replace(8, 4, LE32(0x10000000));
    std::string oneSlotTooMany = good;
    // The file is 64 bytes (12 header, one slot of 16, 12 second header, one entry of 20, 4
    // trailer). Three slots would end at 12+48 = 60, leaving no room for the 12-byte second
    // header.
    oneSlotTooMany.replace(8, 4, LE32(3));
    auto withEntrySize = [&](uint32_t size) {
        std::string b = good;
        // The entry-size field sits at 12 + 16 + 4 = 32: after the header, the one slot and the
        // 0xFFFFFFFF separator.
        b.replace(12 + 16 + 4, 4, LE32(size));
        return b;
    };
    const std::vector<Case> cases = {
        {"magic", "BFAX" + good.substr(4), invalid},
        {"lower-case magic", "bfat" + good.substr(4), invalid},
        {"empty", "", invalid},
        {"header only", good.substr(0, 12), invalid},
        {"name list", hugeCount, invalid + " It names 268435456 archives, more than the file holds."},
        {"one slot too many", oneSlotTooMany, invalid + " It names 3 archives, more than the file holds."},
        {"entry size 0", withEntrySize(0), invalid + " Its entry size 0 is not between 20 and 24."},
        {"entry size 19", withEntrySize(19), invalid + " Its entry size 19 is not between 20 and 24."},
        {"entry size 25", withEntrySize(25), invalid + " Its entry size 25 is not between 20 and 24."},
        {"entry size huge", withEntrySize(0xFFFFFFFF),
         invalid + " Its entry size 4294967295 is not between 20 and 24."},
    };
    // A rejected file leaves the object empty, with no file name, so nothing from the bad file can
    // be saved later.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        TfifaFAT fat;
        EXPECT_EQ(fat.Read(path), c.fatal) << c.what;
        EXPECT_TRUE(fat.entries.empty()) << c.what;
        EXPECT_TRUE(fat.bigNames.empty()) << c.what;
        EXPECT_EQ(fat.fileName, "") << c.what;
    }
    // Entry sizes 20, 21 and 24 lie within the accepted range and read without a fatal message.
    for (uint32_t size : {20u, 21u, 24u}) {
        ASSERT_TRUE(WriteFileBytes(path, withEntrySize(size)));
        TfifaFAT fat;
        EXPECT_EQ(fat.Read(path), "") << size;
    }
}

// A missing index is only a warning and leaves an empty object. Because it has no file name, Save
// fails and creates no file.
TEST(FatFile, MissingIndexIsAWarningAndAnEmptyObject) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    TfifaFAT fat;
    LogCapture log;
    ASSERT_EQ(fat.Read(path), "");
    EXPECT_EQ(log.Text(), "WARNING   Cannot open file " + path + "\n");
    EXPECT_TRUE(fat.bigNames.empty());
    EXPECT_TRUE(fat.entries.empty());
    EXPECT_EQ(fat.fileName, "");
    EXPECT_EQ(fat.FindEntry("a"), -1);
    EXPECT_EQ(fat.Save(), Outcome::Failed);
    EXPECT_FALSE(platform::FileExists(path));
}

TEST(FatFile, FailedSaveIsAWarningAndKeepsTheOldIndex) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    std::string original = FatBytes({Slot("zdata_00.big")}, EntryBytes("a", 0, 1, 0, 0), 1);
    ASSERT_TRUE(WriteFileBytes(path, original));
    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    fat.ClearEntries();
    platform::faults::Scope faults;
    // Only the first file creation fails, which is the new index that Save would write.
    platform::faults::FailNth(platform::FaultPoint::Create, 1);  // the new file cannot be made
    LogCapture log;
    EXPECT_EQ(fat.Save(), Outcome::Failed);
    EXPECT_EQ(log.Text(), "WARNING   Cannot create file " + path + "\n");
    // The failed Save leaves the original bytes on disk.
    EXPECT_EQ(ReadFileBytes(path), original);
}

TEST(FatFile, ReadOnlyIndexIsReplaced) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    ASSERT_EQ(CreateEmptyFat(path), Outcome::Ok);
    ASSERT_EQ(platform::SetReadOnly(path), platform::IoStatus::Ok);
    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    // AddEntry adds one 20-byte entry. After saving, the file has lost its read-only flag, so it
    // was replaced rather than written in place.
    fat.AddEntry(4, TFatEntry{});
    EXPECT_EQ(fat.Save(), Outcome::Ok);
    EXPECT_EQ(ReadFileBytes(path).size(), 1612u + 20u);
    EXPECT_FALSE(platform::IsReadOnly(path));
}

TEST(FatFile, ClearedIndexHasTheTrailerAfterTheSecondHeader) {
    TempDir dir;
    std::string path = dir / "fifa.fat";
    std::string entries = EntryBytes("a", 0, 1, 0, 0) + EntryBytes("b", 1, 2, 0, 0);
    ASSERT_TRUE(WriteFileBytes(path, FatBytes({Slot("zdata_00.big"), Slot("zdata_01.big")}, entries, 2)));
    TfifaFAT fat;
    ASSERT_EQ(fat.Read(path), "");
    fat.ClearEntries();
    EXPECT_EQ(fat.entries.size(), 0u);
    EXPECT_EQ(fat.FindEntry("a"), -1);
    EXPECT_EQ(fat.Save(), Outcome::Ok);
    std::string out = ReadFileBytes(path);
    EXPECT_EQ(out, FatBytes({Slot("zdata_00.big"), Slot("zdata_01.big")}, "", 0));
    // With no entries, the 4-byte trailer follows directly after the 12 header bytes, the two
    // slots (32 bytes) and the 12-byte second header.
    EXPECT_EQ(out.substr(12 + 32 + 12), LE32(0xFFFFFFFF));
}

// FindEntry returns the position of the first entry, in list order, whose stored hash pair matches
// the name. A later archive holding the same name is therefore shadowed.
TEST(FatFind, FirstEntryInFileOrderWins) {
    TfifaFAT fat;
    EXPECT_EQ(fat.FindEntry("a"), -1);
    TFatEntry e;
    auto entryFor = [](const std::string& name, uint32_t index) {
        TFatEntry x;
        x.hashLow = FatHashLow(name);
        x.hashHigh = FatHashHigh(name);
        x.fileIndex = index;
        return x;
    };
    fat.AddEntry(0, entryFor("a", 0));
    fat.AddEntry(0, entryFor("b", 1));
    EXPECT_EQ(fat.FindEntry("b"), 1);
    fat.AddEntry(5, entryFor("b", 0));  // the same name in a later archive
    fat.AddEntry(5, entryFor("c", 1));
    EXPECT_EQ(fat.entries.size(), 4u);
    EXPECT_EQ(fat.FindEntry("b"), 1);
    // AddEntry sets bigIndex from its first argument, not from the entry it is given.
    EXPECT_EQ(fat.entries[3].bigIndex, 5);
    EXPECT_EQ(fat.FindEntry("c"), 3);
    EXPECT_EQ(fat.FindEntry("C"), -1);
    EXPECT_EQ(fat.FindEntry("d"), -1);

    // An entry changed where it lies is no longer found under its old name,
    // and entries appended to the list directly are found.
    fat.entries[0] = entryFor("d", 0);
    // Lookups use the entries as they stand at call time, so an entry overwritten in place or
    // pushed onto the list directly is found under its new name.
    EXPECT_EQ(fat.FindEntry("a"), -1);
    EXPECT_EQ(fat.FindEntry("d"), 0);
    fat.entries.push_back(entryFor("e", 9));
    EXPECT_EQ(fat.FindEntry("e"), 4);
    fat.ClearEntries();
    EXPECT_EQ(fat.FindEntry("b"), -1);
    fat.AddEntry(1, entryFor("b", 7));
    EXPECT_EQ(fat.FindEntry("b"), 0);
}

TEST(FatFind, ManyLookupsInALargeIndex) {
    TfifaFAT fat;
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        std::string name = "data/file" + std::to_string(i) + ".dat";
        TFatEntry e;
        e.hashLow = FatHashLow(name);
        e.hashHigh = FatHashHigh(name);
        e.fileIndex = static_cast<uint32_t>(i);
        // The archive index cycles through 0..98, as with 99 slots.
        fat.AddEntry(static_cast<uint8_t>(i % 99), e);
    }
    for (int i = 0; i < n; i += 7) {
        int32_t found = fat.FindEntry("data/file" + std::to_string(i) + ".dat");
        ASSERT_GE(found, 0);
        EXPECT_EQ(fat.entries[static_cast<size_t>(found)].fileIndex, static_cast<uint32_t>(i));
    }
    // Names run from 0 to 49999, so this name has no entry and gives -1.
    EXPECT_EQ(fat.FindEntry("data/file50000.dat"), -1);
}
