// Reading BIG archives: open, damaged archives, look-up, extraction.
#include <gtest/gtest.h>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "big/fifaBIGnaming.h"
#include "big/fifaint.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

using bigfixture::Archive;
using bigfixture::BE32;
using bigfixture::Bytes;
using bigfixture::SameBytes;
using bigfixture::LE32;
using bigfixture::WarningCounter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// SwapBytes is its own inverse: each row is swapped and checked, then swapped back to its input.
// Both all-zero and all-ones rows stay the same, and the 0x80000001 row shows the high and low
// bytes trading places.
TEST(BigSwapBytes, ReversesTheFourBytes) {
    struct Row {
        uint32_t in, out;
    } rows[] = {{0x00000000u, 0x00000000u}, {0x12345678u, 0x78563412u}, {0x000000FFu, 0xFF000000u},
                {0x80000001u, 0x01000080u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const Row& r : rows) {
        uint32_t v = r.in;
        SwapBytes(v);
        EXPECT_EQ(v, r.out) << std::hex << r.in;
        SwapBytes(v);
        EXPECT_EQ(v, r.in);
    }
    // The signed overload is checked too: bytes 00 00 01 00 reversed are 00 01 00 00, which is
    // 0x00010000.
    int32_t s = 0x00000100;
    SwapBytes(s);
    EXPECT_EQ(s, 0x00010000);
}

TEST(BigOpen, ReadsHeaderAndDirectoryOfBIGFAndBIG4) {
    for (std::string magic : {"BIGF", "BIG4"}) {
        TempDir dir;
        // The third field marks "empty" as an entry without data. The fixture places a.txt at 256
        // and the 300-byte b.bin at the next 256 boundary, 512.
        std::string bytes = Archive({{"a.txt", "hello"}, {"data/b.bin", Bytes(300, 1)}, {"empty", "", true}}, magic);
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", bytes));
        {
            TfifaBIG big(dir / "x.big");
            ASSERT_EQ(big.Open(), TBigOpen::Ok) << magic;
            EXPECT_TRUE(big.IsOpen());
            EXPECT_EQ(std::string(big.magic.data(), 4), magic);
            EXPECT_EQ(big.archiveSize, static_cast<uint32_t>(bytes.size()));
            EXPECT_EQ(big.FileCount(), 3);
            // The header is 16 bytes, then each entry has two 32-bit fields, its name and a zero
            // byte: a.txt takes 8+5+1=14, data/b.bin 8+10+1=19 and empty 8+5+1=14.
            EXPECT_EQ(big.headerSize, 16u + 14 + 19 + 14);
            ASSERT_EQ(big.files.size(), 3u);
            EXPECT_EQ(big.files[0].name, "a.txt");
            EXPECT_EQ(big.files[0].offset, 256u);
            EXPECT_EQ(big.files[0].size, 5u);
            EXPECT_EQ(big.files[1].name, "data/b.bin");
            EXPECT_EQ(big.files[1].offset, 512u);
            EXPECT_EQ(big.files[1].size, 300u);
            EXPECT_EQ(big.files[2].offset, 0u);
            EXPECT_FALSE(big.wasCompressed);

            // Writing the directory back changes nothing, "BIG4" included.
            EXPECT_EQ(big.WriteDirectory(), Outcome::Ok);
        }
        // The comparison runs after the object's scope has ended, so it sees what WriteDirectory
        // and the destructor left on disk, byte for byte.
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), bytes));
    }
}

TEST(BigOpen, ResultsForMissingAndForeignFiles) {
    TempDir dir;
    {
        WarningCounter warnings;
        TfifaBIG big(dir / "missing.big");
        // A missing file is a failure worth a warning; the foreign files below are only NotBig and
        // raise none.
        EXPECT_EQ(big.Open(), TBigOpen::Failed);
        EXPECT_FALSE(big.IsOpen());
        EXPECT_GE(warnings.Count(), 1);
    }
    // These are an empty file, a three-byte "BIG", another format's magic, and a lowercase "bigf",
    // so the magic is compared with its case.
    for (std::string bytes : {std::string(), std::string("BIG"), std::string("SHPI") + std::string(40, '\0'),
                              std::string("bigf") + std::string(12, '\0')}) {
        ASSERT_TRUE(WriteFileBytes(dir / "f.bin", bytes));
        WarningCounter warnings;
        {
            TfifaBIG big(dir / "f.bin");
            EXPECT_EQ(big.Open(), TBigOpen::NotBig) << bytes.size();
            EXPECT_EQ(warnings.Count(), 0);
            EXPECT_FALSE(big.IsOpen());
            EXPECT_EQ(big.FileCount(), 0);
            // The file stays open, unshared, until Destroy.
            EXPECT_FALSE(platform::File::Open(dir / "f.bin", platform::File::Mode::ReadWrite).IsOpen());
        }
        EXPECT_TRUE(platform::File::Open(dir / "f.bin", platform::File::Mode::ReadWrite).IsOpen());
    }
}

// Every damaged archive opens with one WARNING, an empty directory and
// TBigOpen::Damaged, and nothing writes through it.
TEST(BigOpen, DamagedArchivesAreReportedAndNeverWritten) {
    // This is one directory entry at offset 256 with size 4: 8 + 5 + 1 = 14 bytes. pad then fills
    // from 16 + 14 = 30 up to 256, which is 226 bytes.
    const std::string entry = BE32(256) + BE32(4) + "a.txt" + '\0';
    const std::string pad(256 - 16 - entry.size(), '\0');
    struct Row {
        const char* what;
        std::string bytes;
        const char* reason;
    } rows[] = {
        {"header cut short", "BIGF" + LE32(20) + BE32(1), "the header is cut short"},
        {"largest count", "BIGF" + LE32(16) + BE32(0xFFFFFFFFu) + BE32(16),
         "the file count 4294967295 does not fit the file"},
        {"count larger than the file", "BIGF" + LE32(60) + BE32(5) + BE32(16) + std::string(40, '\0'),
         "the file count 5 does not fit the file"},
        {"huge count", "BIGF" + LE32(16) + BE32(0x7FFFFFFFu) + BE32(16) + entry,
         "the file count 2147483647 does not fit the file"},
        {"name without its zero byte", "BIGF" + LE32(30) + BE32(1) + BE32(30) + BE32(0) + BE32(0) + "abcdefgh",
         "the directory runs past the end of the file"},
        {"directory past the end", "BIGF" + LE32(51) + BE32(3) + BE32(51) + BE32(0) + BE32(0) + "a.txt" + '\0' +
                                       BE32(0) + BE32(0) + "bbbbbbbbbbbb" + '\0',
         "the directory runs past the end of the file"},
        {"data past the end", "BIGF" + LE32(0) + BE32(1) + BE32(31) + entry + pad + "abc",
         "the data of entry 0 (a.txt) lies past the end of the file"},
        {"offset beyond 2 GiB", "BIGF" + LE32(0) + BE32(1) + BE32(31) + BE32(0x7FFFFF00u) + BE32(0x200) + "a.txt" +
                                    '\0' + pad + "abcd",
         "the data of entry 0 (a.txt) lies past the end of the file"},
        // Offsets and sizes are unsigned: these lie past the end of a small file.
        {"size beyond 4 GiB - 16", "BIGF" + LE32(0) + BE32(1) + BE32(31) + BE32(256) + BE32(0xFFFFFFF0u) + "a.txt" +
                                       '\0' + pad + "abcd",
         "the data of entry 0 (a.txt) lies past the end of the file"},
        {"offset at 2 GiB", "BIGF" + LE32(0) + BE32(1) + BE32(31) + BE32(0x80000000u) + BE32(4) + "a.txt" + '\0' +
                                pad + "abcd",
         "the data of entry 0 (a.txt) lies past the end of the file"},
        {"offset and size past 4 GiB", "BIGF" + LE32(0) + BE32(1) + BE32(31) + BE32(0xFFFFFFFFu) + BE32(0xFFFFFFFFu) +
                                           "a.txt" + '\0' + pad + "abcd",
         "the data of entry 0 (a.txt) lies past the end of the file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "d.big", row.bytes));
        // x is the source file handed to ReplaceFile and BuildFrom, so those two calls fail only
        // because the archive is damaged.
        ASSERT_TRUE(WriteFileBytes(dir / "x", "abcd"));
        WarningCounter warnings;
        {
            TfifaBIG big(dir / "d.big");
            // Standard output is captured so the exact WARNING line, with its path and reason, can
            // be compared.
            testing::internal::CaptureStdout();
            TBigOpen result = big.Open();
            std::string console = testsupport::Unix(testing::internal::GetCapturedStdout());
            EXPECT_EQ(result, TBigOpen::Damaged);
            EXPECT_EQ(warnings.Count(), 1);
            EXPECT_EQ(console, "WARNING   Damaged BIG file " + (dir / "d.big") + ": " + row.reason + "\n");
            EXPECT_FALSE(big.IsOpen());
            EXPECT_EQ(big.FileCount(), 0);
            EXPECT_TRUE(big.files.empty());
            // After a damaged open, every look-up and every writing call must fail instead of
            // acting on a partial directory.
            EXPECT_EQ(big.IndexOf("a.txt"), -1);
            EXPECT_EQ(big.SeekToFile(0), Outcome::Failed);
            EXPECT_EQ(big.ExtractFile(0, dir / "out"), Outcome::Failed);
            EXPECT_EQ(big.WriteDirectory(), Outcome::Failed);
            EXPECT_EQ(big.ReplaceFile(0, dir / "x"), Outcome::Failed);
            EXPECT_EQ(big.BuildFrom({{"x", -1, dir / "x"}}), Outcome::Failed);
        }
        // The archive bytes are unchanged and no extract target exists, so none of the calls above
        // wrote anything.
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "d.big"), row.bytes));
        EXPECT_FALSE(platform::FileExists(dir / "out"));
    }
}

TEST(BigOpen, AnEntryWithoutDataMayPointAnywhere) {
    // A size of 0 holds no data, wherever its offset points (one real tool
    // writes the offset of the end of the file).
    TempDir dir;
    // The file is 16 + 10 + 10 = 36 bytes long. Both entries have size 0: the first points at 40
    // and the second at 0x7FFFFFFF, both beyond the end, and the open still succeeds.
    std::string bytes = "BIG4" + LE32(0) + BE32(2) + BE32(40) + BE32(40) + BE32(0) + "a" + '\0' + BE32(0x7FFFFFFFu) +
                        BE32(0) + "b" + '\0';
    ASSERT_TRUE(WriteFileBytes(dir / "z.big", bytes));
    TfifaBIG big(dir / "z.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    EXPECT_EQ(big.FileCount(), 2);
    // Extracting a size-0 entry reads nothing and gives an empty file.
    EXPECT_EQ(big.ExtractFile(1, dir / "b"), Outcome::Ok);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "b"), ""));
}

TEST(BigOpen, ReadOnlyArchiveIsMadeWritable) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "ro.big", Archive({{"a", "1"}})));
    // The archive is marked read-only before Open, so the check afterwards shows that Open cleared
    // the attribute.
    ASSERT_EQ(platform::SetReadOnly(dir / "ro.big"), platform::IoStatus::Ok);
    ASSERT_TRUE(platform::IsReadOnly(dir / "ro.big"));
    TfifaBIG big(dir / "ro.big");
    EXPECT_EQ(big.Open(), TBigOpen::Ok);
    EXPECT_FALSE(platform::IsReadOnly(dir / "ro.big"));
    EXPECT_EQ(big.FileCount(), 1);
}

TEST(BigLookup, IndexOfComparesWholeNamesExactly) {
    TempDir dir;
    // "dup" appears twice; the expected index 1 is the first of the two.
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"Data/Kit.fsh", "1"}, {"dup", "first"}, {"dup", "second"}})));
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    struct Row {
        const char* name;
        int32_t index;
    } rows[] = {{"Data/Kit.fsh", 0}, {"data/kit.fsh", -1}, {"Data\\Kit.fsh", -1}, {"Kit.fsh", -1},
                {"dup", 1},          {"", -1},             {"Data/Kit.fsh ", -1}};
    for (const Row& r : rows) EXPECT_EQ(big.IndexOf(r.name), r.index) << r.name;
}

TEST(BigLookup, SeekToFilePositionsTheStreamAtTheData) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"a", "first"}, {"b", "second"}})));
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    // ReadExact after the seek reads exactly the six bytes of "second", so the stream sits at
    // entry 1's data.
    ASSERT_EQ(big.SeekToFile(1), Outcome::Ok);
    char buf[6];
    ASSERT_TRUE(big.stream.ReadExact(buf, 6));
    EXPECT_EQ(std::string(buf, 6), "second");
    // Index 2 is one past the last entry, and -1 is negative; both fail.
    EXPECT_EQ(big.SeekToFile(2), Outcome::Failed);
    EXPECT_EQ(big.SeekToFile(-1), Outcome::Failed);
}

TEST(BigExtract, ExtractFileWritesTheTargetAsGiven) {
    TempDir dir;
    // 70000 bytes of data, larger than a small buffer, for the first entry.
    std::string data = Bytes(70000, 3);
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"a/b.bin", data}, {"none", "", true}, {"zero", ""}})));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "sub"), platform::IoStatus::Ok);
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    // The target is a path the caller gave: its separators stay separators.
    EXPECT_EQ(big.ExtractFile(0, dir / "sub/out.bin"), Outcome::Ok);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "sub/out.bin"), data));
    // Entries without data give empty files; an existing target is replaced.
    ASSERT_TRUE(WriteFileBytes(dir / "sub/none", "old contents"));
    // The existing target is read-only and holds old text, yet extraction replaces it with an
    // empty file.
    ASSERT_EQ(platform::SetReadOnly(dir / "sub/none"), platform::IoStatus::Ok);
    EXPECT_EQ(big.ExtractFile(1, dir / "sub/none"), Outcome::Ok);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "sub/none"), ""));
    EXPECT_EQ(big.ExtractFile(2, dir / "sub/zero"), Outcome::Ok);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "sub/zero"), ""));

    WarningCounter warnings;
    // Each failure counts one warning: the missing parent folder here, and entry index 3 on the
    // next line, which does not exist.
    EXPECT_EQ(big.ExtractFile(0, dir / "nofolder/out.bin"), Outcome::Failed);
    EXPECT_EQ(big.ExtractFile(3, dir / "sub/bad"), Outcome::Failed);
    EXPECT_EQ(warnings.Count(), 2);
}

TEST(BigExtract, DepackingWritesFlatNamesAndNoList) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"data/kits/home.fsh", "kit"},
                                                       {"top.txt", "top"},
                                                       {"nodata", "", true},
                                                       {"!already!flat", "bang"}})));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    WarningCounter warnings;
    // The false argument leaves stored bytes as they are. Every entry becomes one file directly in
    // out, named by its flat name.
    EXPECT_EQ(big.ExtractAll(dir / "out", false), Outcome::Ok);
    EXPECT_EQ(warnings.Count(), 0);
    EXPECT_EQ(bigfixture::Listing(dir / "out"),
              (std::vector<std::string>{"!already!flat", "data!kits!home.fsh", "nodata", "top.txt"}));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "out/data!kits!home.fsh"), "kit"));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "out/nodata"), ""));
}

TEST(BigExtract, DepackingRefusesUnsafeNames) {
    TempDir dir;
    std::vector<bigfixture::Entry> entries = {
        {"../escape.txt", "1"}, {"a/../../escape2.txt", "2"}, {"..", "3"},   {"sub\\evil.txt", "4"},
        {"c:evil.txt", "5"},    {"C:/windows/evil", "6"},     {"", "7"},     {"...", "8"},
        {"con", "9"},           {"NUL.txt", "10"},            {"com1.big", "11"}, {"fine.txt", "ok"},
    };
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive(entries)));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    // The listing of the whole temporary folder is taken before depacking, so any file written
    // outside out shows up afterwards.
    auto before = bigfixture::Listing(dir.path());
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    WarningCounter warnings;
    EXPECT_EQ(big.ExtractAll(dir / "out", false), Outcome::Failed);
    // Ten of the twelve names are refused, one warning each. Only fine.txt and the backslash name
    // are written.
    EXPECT_EQ(warnings.Count(), 10);
    // "\" separates levels as "/" does: that name is safe as a flat name.
    EXPECT_EQ(bigfixture::Listing(dir / "out"), (std::vector<std::string>{"fine.txt", "sub!evil.txt"}));
    EXPECT_EQ(bigfixture::Listing(dir.path()), before);
}

// Whatever order the directory keeps the data in, and however the data of
// entries lie (overlapping, one larger than a read of many small entries,
// one across the end of such a read), each file gets exactly its bytes.
TEST(BigExtract, DepackingTakesEachEntrysOwnBytesWhereverTheyLie) {
    TempDir dir;
    std::string data;
    // The bytes vary with position, so a slice from a wrong offset is very unlikely to match. The
    // loop stops at 3 MiB, 3,145,728 bytes.
    for (size_t i = 0; data.size() < (size_t(3) << 20); ++i) data += static_cast<char>((i * 131 + i / 251) & 0xff);
    struct Placed {
        std::string name;
        uint32_t offset;  // within data
        uint32_t size;
    };
    // The directory order is not the data order. "overlap" covers 500..1500 and so shares bytes
    // with "early" (10..1010). "same" repeats "early"'s range exactly. "large" is 1,500,000 bytes.
    // "across" spans 1,048,000..1,050,000. "tail" ends at the last byte.
    const std::vector<Placed> placed = {
        {"late", 2500000, 300},       {"early", 10, 1000},          {"overlap", 500, 1000},
        {"large", 100, 1500000},      {"across", 1048000, 2000},    {"same", 10, 1000},
        {"tail", static_cast<uint32_t>(data.size()) - 7, 7},
    };
    uint32_t header = 16;
    // Each entry adds 9 bytes (two 32-bit fields and the zero byte) plus its name, and the data
    // starts right after the directory.
    for (const Placed& p : placed) header += 9 + static_cast<uint32_t>(p.name.size());
    std::string directory;
    // Offsets in the directory are absolute, so the header size is added to each offset within
    // data.
    for (const Placed& p : placed) directory += BE32(header + p.offset) + BE32(p.size) + p.name + '\0';
    const std::string bytes = "BIGF" + LE32(header + static_cast<uint32_t>(data.size())) +
                              BE32(static_cast<uint32_t>(placed.size())) + BE32(header) + directory + data;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", bytes));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    WarningCounter warnings;
    EXPECT_EQ(big.ExtractAll(dir / "out", false), Outcome::Ok);
    EXPECT_EQ(warnings.Count(), 0);
    // Each output file must equal exactly its own slice of data, whichever entry was written
    // first.
    for (const Placed& p : placed)
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / ("out/" + p.name)), data.substr(p.offset, p.size))) << p.name;
}

TEST(BigExtract, DepackingAnEmptyArchiveWritesNothing) {
    TempDir dir;
    // This is a complete 16-byte archive whose count is 0 and whose header size is 16.
    ASSERT_TRUE(WriteFileBytes(dir / "e.big", "BIGF" + LE32(16) + BE32(0) + BE32(16)));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    TfifaBIG big(dir / "e.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    EXPECT_EQ(big.FileCount(), 0);
    EXPECT_EQ(big.ExtractAll(dir / "out", false), Outcome::Ok);
    EXPECT_TRUE(bigfixture::Listing(dir / "out").empty());
}

// An entry that cannot be extracted (a folder of its name is in the way)
// fails the depacking with a WARNING; the other entries are extracted.
TEST(BigExtract, AnEntryThatCannotBeExtractedFailsTheDepacking) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"a", "1"}, {"b", "2"}, {"c", "3"}})));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    // A folder named b in out occupies the target path of entry b.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out/b"), platform::IoStatus::Ok);
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    WarningCounter warnings;
    // The depacking reports Failed with one warning, yet a and c are written, and the blocking
    // folder is left in place.
    EXPECT_EQ(big.ExtractAll(dir / "out", false), Outcome::Failed);
    EXPECT_EQ(warnings.Count(), 1);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "out/a"), "1"));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "out/c"), "3"));
    EXPECT_TRUE(platform::DirectoryExists(dir / "out/b"));
}

TEST(BigFileSize, SizeOfAFileAndOfAMissingOne) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "f", std::string(1234, 'x')));
    // FileSizeOf returns the byte count of an existing file.
    EXPECT_EQ(FileSizeOf(dir / "f"), 1234);
    // On Windows a missing file gives 0 with nothing else checked. Elsewhere it also gives 0,
    // prints one line to standard output and counts no warning.
    if (platform::HostIsWindows()) {
        EXPECT_EQ(FileSizeOf(dir / "missing"), 0);
        return;
    }
    WarningCounter warnings;
    testing::internal::CaptureStdout();
    int64_t size = FileSizeOf(dir / "missing");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(size, 0);
    EXPECT_EQ(console, "shit\n");
    EXPECT_EQ(warnings.Count(), 0);
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST(BigCompressed, ACompressedArchiveIsReadAndCompressedAgainOnDestroy) {
    TempDir dir;
    std::string plain = Archive({{"a.txt", "hello hello hello"}, {"b", Bytes(1000, 9)}});
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", plain));
    // CompressFile turns the archive file on disk into its compressed form before TfifaBIG opens
    // it.
    CompressFile(dir / "c.big");
    ASSERT_TRUE(IsCompressedFile(dir / "c.big"));
    {
        TfifaBIG big(dir / "c.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_TRUE(big.wasCompressed);
        EXPECT_EQ(big.FileCount(), 2);
        // While open, the stream holds the decompressed archive, so its length equals the plain
        // bytes.
        EXPECT_EQ(big.stream.Length(), static_cast<int64_t>(plain.size()));  // decompressed while open
        EXPECT_EQ(big.ExtractFile(1, dir / "b"), Outcome::Ok);
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "b"), Bytes(1000, 9)));
    }
    // Destroying the object compresses the file again. Decompressing it then must give back
    // exactly the plain archive.
    EXPECT_TRUE(IsCompressedFile(dir / "c.big"));
    DecompressFile(dir / "c.big");
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "c.big"), plain));
}

// A file whose plain bytes are a RefPack stream again (compressed twice) is
// no archive; opening it decodes one layer, and closing it gives that layer
// back, whatever its plain bytes start with.
TEST(BigCompressed, AFileCompressedTwiceGetsItsFormBackOnDestroy) {
    TempDir dir;
    // RefPackBound gives a buffer large enough for any result, and RefPackEncode returns how many
    // bytes it used, so the buffer is shrunk to fit.
    auto pack = [](const std::string& plain) {
        std::vector<uint8_t> out(RefPackBound(plain.size()));
        out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data()));
        return std::string(out.begin(), out.end());
    };
    const std::string once = pack(Archive({{"a.txt", "hello hello hello"}}));
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", pack(once)));
    {
        TfifaBIG big(dir / "c.big");
        // Decoding one layer yields another compressed stream, not a BIG header, so the result is
        // NotBig.
        EXPECT_EQ(big.Open(), TBigOpen::NotBig);
    }
    // After the object is gone the file is still compressed, and one decompression gives the
    // once-packed bytes.
    EXPECT_TRUE(IsCompressedFile(dir / "c.big"));
    EXPECT_TRUE(DecompressFile(dir / "c.big"));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "c.big"), once));
}

// A damaged compressed file is left as it is, and is not compressed once more.
TEST(BigCompressed, ADamagedCompressedFileIsLeftAsItIs) {
    TempDir dir;
    const std::string plain = Archive({{"a.txt", Bytes(300, 4)}});
    std::vector<uint8_t> packed(RefPackBound(plain.size()));
    packed.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), packed.data()));
    // Keeping only the first half of the packed stream makes it fail to decode.
    const std::string cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", cut));
    {
        TfifaBIG big(dir / "c.big");
        testsupport::LogCapture log;  // the WARNING about the damaged stream
        EXPECT_EQ(big.Open(), TBigOpen::NotBig);
        // wasCompressed stays false, so the destructor does not compress the file again.
        EXPECT_FALSE(big.wasCompressed);
    }
    // The cut bytes are unchanged on disk after the object is destroyed.
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "c.big"), cut));
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST(BigCompressed, ExtractAllDecompressesStoredFilesWhenAsked) {
    TempDir dir;
    std::string text = "a text that is stored compressed in the archive, compressed in the archive";
    std::vector<uint8_t> packed(RefPackBound(text.size()));
    packed.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), packed.data()));
    std::string stored(packed.begin(), packed.end());
    // packed.txt holds a RefPack stream as its stored bytes, and plain.txt holds plain text.
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"packed.txt", stored}, {"plain.txt", "plain"}})));
    // A fresh object and output folder are used for each pass. With false, packed.txt is written
    // as stored; with true, it is decoded. plain.txt is the same either way.
    for (bool decompress : {false, true}) {
        std::string out = dir / (decompress ? "unpacked" : "stored");
        ASSERT_EQ(platform::CreateDirectoryLevel(out), platform::IoStatus::Ok);
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.ExtractAll(out, decompress), Outcome::Ok);
        EXPECT_EQ(ReadFileBytes(out + "/packed.txt"), decompress ? text : stored);
        EXPECT_EQ(ReadFileBytes(out + "/plain.txt"), "plain");
    }
}

TEST(BigNaming, FlatNameWritesEveryByteAWindowsNameRefusesAsAnUnderscore) {
    // Every byte value except 0 is tried between "a" and "b". Both separators become "!", bytes a
    // Windows name refuses become "_", and all other bytes pass through unchanged.
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string flat = FlatName(std::string("a") + c + "b");
        SCOPED_TRACE(b);
        if (c == '/' || c == '\\')
            EXPECT_EQ(flat, "a!b");
        else if (platform::IsRefusedNameByte(static_cast<unsigned char>(b)))
            EXPECT_EQ(flat, "a_b");
        else
            EXPECT_EQ(flat, std::string("a") + c + "b");
    }
    // The seven bytes <, >, |, ?, *, " and 0x01 each become "_", which gives x_y__z____.
    EXPECT_EQ(FlatName("x<y>|z?*\"\x01"), "x_y__z____");
}
