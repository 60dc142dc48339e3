// RefPack on files and streams: the signature tests, the in-place
// conversions and the decoding of a stream inside a larger one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "log/Karvexlog.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"
#include "platform/Stream.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using Bytes = std::vector<uint8_t>;

// Count of warning-level messages logged so far; tests read it before and after a call and compare
// the two.
int Warnings() { return LogState().messageCounts[lvWarning]; }

// Encodes plain into a buffer of RefPackBound bytes, then shrinks it to the length RefPackEncode
// returns, so the result holds the stream alone and can serve as the expected bytes of an in-place
// compression.
std::string Packed(const std::string& plain) {
    Bytes out(RefPackBound(plain.size()));
    out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data()));
    return std::string(out.begin(), out.end());
}

std::string SampleText() {
    std::string text;
    // 300 short lines whose numbers repeat with periods 23 and 7, so the text is full of repeats
    // and compresses well.
    for (int k = 0; k < 300; ++k) text += "Player " + std::to_string(k % 23) + " scores for team " + std::to_string(k % 7) + ".\n";
    return text;
}

// Names in the folder, to see that no work file is left behind.
std::vector<std::string> Listing(const TempDir& dir) {
    std::vector<std::string> names;
    // Matches every entry of the temporary folder, so a test can expect exactly the files it wrote
    // itself.
    for (const auto& f : platform::FindFiles(dir.path() + "/*")) names.push_back(f.name);
    return names;
}

TEST(RefPackSignature, FileTestLooksAtTheFirstTwoBytes) {
    TempDir dir;
    // Only inputs whose first two bytes are 0x10 then 0xFB count as compressed, whatever follows
    // them; a changed first byte, the two bytes swapped, a single byte or nothing at all do not.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {std::string("\x10", 1), false},
        {std::string("\x10\xFB", 2), true},
        {std::string("\x10\xFB\x00\x00\x00\xFC", 6), true},
        {std::string("\x11\xFB\x00\x00\x00\xFC", 6), false},
        {std::string("\x90\xFB\x00\x00\x00\xFC", 6), false},
        {std::string("\x30\xFB\x00\x00\x00", 5), false},
        {std::string("\xFB\x10\x00", 3), false},
        {"SHPI", false},
    };
    int n = 0;
    for (const auto& [bytes, compressed] : cases) {
        // Each case gets its own file, named f0, f1 and so on.
        std::string path = dir / ("f" + std::to_string(n++));
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        int before = Warnings();
        EXPECT_EQ(IsCompressedFile(path), compressed) << n;
        // An existing file is tested without any warning, even when it is empty or not compressed.
        EXPECT_EQ(Warnings(), before) << n;

        platform::MemoryStream stream(Bytes(bytes.begin(), bytes.end()));
        EXPECT_EQ(IsCompressedStream(stream), compressed) << n;
        // The stream test reads ahead but leaves the stream where it found it.
        EXPECT_EQ(stream.Position(), 0) << n;
    }
}

TEST(RefPackSignature, MissingFileWarnsAndIsNotCompressed) {
    TempDir dir;
    int before = Warnings();
    // A file that cannot be opened gives false with exactly one warning.
    EXPECT_FALSE(IsCompressedFile(dir / "missing.fsh"));
    EXPECT_EQ(Warnings(), before + 1);
}

TEST(RefPackSignature, StreamTestKeepsThePosition) {
    Bytes bytes = {'x', 'y', 'z', 0x10, 0xFB, 0, 0, 0, 0xFC};
    platform::MemoryStream stream(bytes);
    // Offset 3 holds the signature, offset 2 starts one byte early and offset 8 leaves too little;
    // after each call the position is where the test put it.
    stream.Seek(3);
    EXPECT_TRUE(IsCompressedStream(stream));
    EXPECT_EQ(stream.Position(), 3);
    stream.Seek(2);
    EXPECT_FALSE(IsCompressedStream(stream));
    EXPECT_EQ(stream.Position(), 2);
    stream.Seek(8);  // one byte left
    EXPECT_FALSE(IsCompressedStream(stream));
    EXPECT_EQ(stream.Position(), 8);
}

// ------------------------------------------------------------- streams

TEST(RefPackStream, DecodesAStreamInsideALargerOne) {
    std::string plain = SampleText();
    std::string packed = Packed(plain);
    // The stream sits between six bytes before it and unrelated bytes after it, as an entry inside
    // a larger file would.
    std::string all = "HEADER" + packed + "TRAILING BYTES OF THE NEXT ENTRY";
    platform::MemoryStream in(Bytes(all.begin(), all.end())), out;
    in.Seek(6);
    // The limit is the stream's exact size, so the trailing bytes are never taken as part of it.
    EXPECT_TRUE(DecompressStream(in, out, static_cast<int64_t>(packed.size())));
    EXPECT_EQ(in.Position(), 6);  // the start of the compressed data
    // The output is rewound after decoding, so a caller can read it from the start.
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), plain);
}

// Incompressible data: the stream is longer than its decoded size and must
// still be read whole.
TEST(RefPackStream, StreamLongerThanItsDecodedSizeIsReadWhole) {
    std::string plain;
    uint32_t x = 12345;
    // A linear congruential generator whose top byte is kept at each step gives 5000 bytes with
    // few repeats.
    for (int k = 0; k < 5000; ++k) {
        x = x * 1103515245u + 12345u;
        plain += static_cast<char>(x >> 24);
    }
    std::string packed = Packed(plain);
    // Guards the premise: with almost no matches, command bytes and the header make the stream
    // longer than its input.
    ASSERT_GT(packed.size(), plain.size());
    platform::MemoryStream in(Bytes(packed.begin(), packed.end())), out;
    int before = Warnings();
    // With -1 as the limit the whole stream is decoded, though it is longer than its decoded size,
    // and no warning is logged.
    EXPECT_TRUE(DecompressStream(in, out, -1));
    EXPECT_EQ(Warnings(), before);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), plain);
}

TEST(RefPackStream, LimitCutsTheStream) {
    std::string packed = Packed(SampleText());
    platform::MemoryStream in(Bytes(packed.begin(), packed.end())), out;
    int before = Warnings();
    // Half the stream: decoding fails with one warning, yet the output already has the declared
    // size and the input is back at its start.
    EXPECT_FALSE(DecompressStream(in, out, static_cast<int64_t>(packed.size() / 2)));
    EXPECT_EQ(Warnings(), before + 1);
    EXPECT_EQ(out.Bytes().size(), SampleText().size());
    EXPECT_EQ(in.Position(), 0);
}

TEST(RefPackStream, WithoutSignatureOnlyThePositionIsRestored) {
    // After "pre", each input lacks the signature: a wrong first byte, a single byte, or nothing.
    for (const std::string& bytes : {std::string("\x11\xFB\x00\x00\x00\xFC", 6), std::string("A"), std::string()}) {
        std::string all = "pre" + bytes;
        // The output starts with content and a position of its own, so any write or seek would
        // show.
        platform::MemoryStream in(Bytes(all.begin(), all.end())), out(Bytes{'o', 'l', 'd'});
        in.Seek(3);
        out.Seek(1);
        EXPECT_FALSE(DecompressStream(in, out, -1));
        EXPECT_EQ(in.Position(), 3);
        EXPECT_EQ(out.Position(), 1);
        // A failure before decoding starts leaves the output's bytes untouched too.
        EXPECT_EQ(out.Bytes(), (Bytes{'o', 'l', 'd'}));
    }
}

// Whatever the codec finds wrong with a stream, the conversions report it
// with the one WARNING, once, and leave a damaged file as it is.
TEST(RefPackStream, EveryKindOfDamageGivesTheOneWarning) {
    const std::pair<const char*, Bytes> cases[] = {
        {"no header", {0x10, 0xFB, 0x00}},
        {"input ends inside a literal run", {0x10, 0xFB, 0, 0, 0x08, 0xE0, 'a', 'b'}},
        {"stop byte before the declared size", {0x10, 0xFB, 0, 0, 0x0C, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC}},
        {"copy past the declared size", {0x10, 0xFB, 0, 0, 0x06, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC}},
        {"back-reference before the start", {0x10, 0xFB, 0, 0, 0x0A, 0x0C, 0x03, 0xFC}},
    };
    TempDir dir;
    for (const auto& [name, bytes] : cases) {
        // The declared size comes from the header when it can be read; when it cannot, the output
        // must stay empty.
        size_t header = 0, declared = 0;
        if (!RefPackReadHeader(bytes.data(), bytes.size(), &header, &declared)) declared = 0;
        platform::MemoryStream in(bytes), out;
        {
            // LogCapture collects the log text of this block only, so each case is checked on its
            // own.
            testsupport::LogCapture log;
            EXPECT_FALSE(DecompressStream(in, out, -1)) << name;
            // All five kinds of damage produce this same text, trailing space included, and one
            // warning.
            EXPECT_EQ(log.Text(), "WARNING   Decompression error: bad length \n") << name;
            EXPECT_EQ(log.Warnings(), 1) << name;
        }
        // As with a cut stream, the output is sized to the declared length even though decoding
        // fails.
        EXPECT_EQ(out.Bytes().size(), declared) << name;

        const std::string path = dir / "damaged.fsh";
        ASSERT_TRUE(WriteFileBytes(path, std::string(bytes.begin(), bytes.end())));
        {
            testsupport::LogCapture log;
            // The same bytes as a file: DecompressFile logs the same single warning, the file
            // keeps its bytes and no work file stays beside it.
            DecompressFile(path);
            EXPECT_EQ(log.Text(), "WARNING   Decompression error: bad length \n") << name;
        }
        EXPECT_EQ(ReadFileBytes(path), std::string(bytes.begin(), bytes.end())) << name;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"damaged.fsh"}) << name;
    }
}

// ------------------------------------------------------------- files in place

TEST(RefPackInPlace, CompressThenDecompressGivesTheFileBack) {
    TempDir dir;
    const std::string path = dir / "kit.fsh";
    const std::string plain = SampleText();
    ASSERT_TRUE(WriteFileBytes(path, plain));
    int before = Warnings();
    // In-place compression writes exactly the bytes Packed gives for the same input.
    CompressFile(path);
    EXPECT_EQ(ReadFileBytes(path), Packed(plain));
    EXPECT_TRUE(IsCompressedFile(path));
    DecompressFile(path);
    EXPECT_EQ(ReadFileBytes(path), plain);
    EXPECT_EQ(Warnings(), before);
    // Neither conversion leaves a work file in the folder.
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"kit.fsh"});
}

TEST(RefPackInPlace, EmptyFileCompressesToTheEmptyStream) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "empty", ""));
    CompressFile(dir / "empty");
    // The empty input becomes a six-byte stream whose size field is zero, and decompressing it
    // gives back an empty file.
    EXPECT_EQ(ReadFileBytes(dir / "empty"), std::string("\x10\xFB\x00\x00\x00\xFC", 6));
    DecompressFile(dir / "empty");
    EXPECT_EQ(ReadFileBytes(dir / "empty"), "");
}

// Nothing happens, and nothing is reported, to a missing file or one that
// is already in the wanted form.
TEST(RefPackInPlace, FilesAlreadyInTheWantedFormAreLeftAlone) {
    TempDir dir;
    const std::string packed = Packed(SampleText());
    // Begins with 0x30 instead of 0x10, so it is not taken as compressed and DecompressFile leaves
    // it alone.
    const std::string notRefPack = std::string("\x30\xFB\x00\x10\x00", 5) + "payload";
    ASSERT_TRUE(WriteFileBytes(dir / "packed", packed));
    ASSERT_TRUE(WriteFileBytes(dir / "plain", "plain text"));
    ASSERT_TRUE(WriteFileBytes(dir / "other.qfs", notRefPack));
    int before = Warnings();
    CompressFile(dir / "packed");
    DecompressFile(dir / "plain");
    DecompressFile(dir / "other.qfs");
    // Neither conversion creates a missing file or warns about it.
    CompressFile(dir / "missing");
    DecompressFile(dir / "missing");
    EXPECT_EQ(Warnings(), before);
    EXPECT_EQ(ReadFileBytes(dir / "packed"), packed);
    EXPECT_EQ(ReadFileBytes(dir / "plain"), "plain text");
    EXPECT_EQ(ReadFileBytes(dir / "other.qfs"), notRefPack);
    EXPECT_FALSE(platform::FileExists(dir / "missing"));
    // The listing is expected in sorted order.
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"other.qfs", "packed", "plain"}));
}

// Compressed already means a RefPack stream that decodes to its declared
// size: a file that only begins with the signature is compressed like any
// other, silently; a whole stream is left as it is.
TEST(RefPackInPlace, OnlyWholeStreamsCountAsCompressed) {
    const std::string packed = Packed(SampleText());
    struct Row {
        const char* what;
        std::string bytes;
        bool leftAlone;
    } rows[] = {
        {"a whole stream", packed, true},
        {"an empty stream", std::string("\x10\xFB\x00\x00\x00\xFC", 6), true},
        {"a whole stream with bytes after its stop byte", packed + "tail", true},
        {"the signature alone", std::string("\x10\xFB", 2), false},
        {"the signature and text", std::string("\x10\xFB", 2) + "plain text that follows", false},
        {"a stream cut short", packed.substr(0, packed.size() / 2), false},
        {"a stream that declares more than it decodes", std::string("\x10\xFB\x00\x00\x0C\xE0" "abcd\x0C\x03\xFC", 13),
         false},
    };
    // Each row gets a fresh folder, so the listing check sees only that row's file.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "f", row.bytes));
        const int before = Warnings();
        CompressFile(dir / "f");
        // Compression is silent both when it leaves a stream alone and when it wraps a stream that
        // would not decode.
        EXPECT_EQ(Warnings(), before);
        // A row that is not left alone is compressed as plain data, so the file becomes Packed of
        // all its bytes, signature included.
        EXPECT_EQ(ReadFileBytes(dir / "f"), row.leftAlone ? row.bytes : Packed(row.bytes));
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"f"});
    }
}

TEST(RefPackInPlace, ReadOnlyFilesAreConverted) {
    TempDir dir;
    const std::string path = dir / "ro.fsh";
    const std::string plain = SampleText();
    ASSERT_TRUE(WriteFileBytes(path, plain));
    // Read-only is set again before each conversion, so both directions start from a read-only
    // file.
    ASSERT_EQ(platform::SetReadOnly(path), platform::IoStatus::Ok);
    int before = Warnings();
    CompressFile(path);
    EXPECT_EQ(ReadFileBytes(path), Packed(plain));
    ASSERT_EQ(platform::SetReadOnly(path), platform::IoStatus::Ok);
    DecompressFile(path);
    EXPECT_EQ(ReadFileBytes(path), plain);
    EXPECT_EQ(Warnings(), before);
}

// A damaged compressed file stays as it is: the decoder's warning is the
// only trace.
TEST(RefPackInPlace, DamagedFileIsNotDecompressed) {
    TempDir dir;
    const std::string path = dir / "bad.fsh";
    std::string packed = Packed(SampleText());
    // Keeps the first half of the stream, so decoding ends before the declared size.
    packed.resize(packed.size() / 2);
    ASSERT_TRUE(WriteFileBytes(path, packed));
    int before = Warnings();
    DecompressFile(path);
    // The single warning is the decoder's; nothing else is reported, and the file keeps its cut
    // bytes.
    EXPECT_EQ(Warnings(), before + 1);
    EXPECT_EQ(ReadFileBytes(path), packed);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"bad.fsh"});
}

// A large file is written while it is decoded: whole, it comes back byte
// for byte; damaged anywhere (early, late, just before the end), the file stays
// as it was, with the one warning, and nothing is left beside it.
TEST(RefPackInPlace, LargeFilesAreWholeOrLeftAsTheyWere) {
    std::string plain;
    // Builds at least 6 << 20 = 6,291,456 bytes of text: a counter-driven line at each step and,
    // every fifth step, a run of up to 299 copies of one letter.
    for (int k = 0; plain.size() < (6u << 20); ++k) {
        plain += "Kit " + std::to_string(k % 977) + " of team " + std::to_string(k % 61) + ";";
        if (k % 5 == 0) plain += std::string(static_cast<size_t>(k % 300), static_cast<char>('A' + k % 26));
    }
    const std::string packed = Packed(plain);
    const struct {
        const char* what;
        size_t keep;  // bytes of the stream kept; all of them: whole
    } cases[] = {{"whole", packed.size()}, {"cut early", packed.size() / 10}, {"cut late", packed.size() * 9 / 10},
                 {"cut just before the end", packed.size() - 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "stadium.fsh";
        const std::string stored = packed.substr(0, c.keep);
        ASSERT_TRUE(WriteFileBytes(path, stored));
        const int before = Warnings();
        // DecompressFile's result reports success, which here is true only for the whole stream.
        const bool decoded = DecompressFile(path);
        const bool whole = c.keep == packed.size();
        EXPECT_EQ(decoded, whole);
        EXPECT_EQ(Warnings(), before + (whole ? 0 : 1));
        // Compared with == inside EXPECT_TRUE, so a failure does not print megabytes of text.
        EXPECT_TRUE(ReadFileBytes(path) == (whole ? plain : stored));
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"stadium.fsh"});
    }
}

// A file held open without sharing cannot be converted: one warning, the
// file unchanged.
TEST(RefPackInPlace, LockedFileIsReportedOnceAndLeftAlone) {
    TempDir dir;
    const std::string path = dir / "locked.fsh";
    const std::string plain = SampleText();
    ASSERT_TRUE(WriteFileBytes(path, plain));
    {
        // The file is held open read-write while the conversion runs; the end of the block closes
        // it.
        platform::File holder = platform::File::Open(path, platform::File::Mode::ReadWrite);
        ASSERT_TRUE(holder.IsOpen());
        int before = Warnings();
        CompressFile(path);
        // One warning; the unchanged content is checked once the holder has closed.
        EXPECT_EQ(Warnings(), before + 1);
    }
    EXPECT_EQ(ReadFileBytes(path), plain);
    // The same file, now compressed, is held open again for the other direction.
    ASSERT_TRUE(WriteFileBytes(path, Packed(plain)));
    {
        platform::File holder = platform::File::Open(path, platform::File::Mode::ReadWrite);
        int before = Warnings();
        DecompressFile(path);
        EXPECT_EQ(Warnings(), before + 1);
    }
    EXPECT_EQ(ReadFileBytes(path), Packed(plain));
}

// The size field holds 24 bits: 16,777,215 bytes are the most a file may
// have to be compressed.
TEST(RefPackInPlace, FilesTooLargeForTheSizeFieldAreRefused) {
    TempDir dir;
    // RefPackInputLimit bytes is one more than the size field holds, so this file is refused with
    // a warning and left as written.
    std::string big(RefPackInputLimit, 'A');
    ASSERT_TRUE(WriteFileBytes(dir / "big", big));
    int before = Warnings();
    CompressFile(dir / "big");
    EXPECT_EQ(Warnings(), before + 1);
    EXPECT_EQ(ReadFileBytes(dir / "big"), big);

    // One byte less: 16,777,215 is 0xFFFFFF, so the three size bytes of the header are all 0xFF.
    big.pop_back();
    ASSERT_TRUE(WriteFileBytes(dir / "big", big));
    CompressFile(dir / "big");
    std::string packed = ReadFileBytes(dir / "big");
    EXPECT_EQ(packed.substr(0, 5), std::string("\x10\xFB\xFF\xFF\xFF", 5));
    DecompressFile(dir / "big");
    EXPECT_TRUE(ReadFileBytes(dir / "big") == big);
    // The count has not grown since the refused file: the largest allowed size converts both ways
    // silently.
    EXPECT_EQ(Warnings(), before + 1);
}

}  // namespace
