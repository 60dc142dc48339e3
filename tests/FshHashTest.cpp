// FSH hash records: finding, reading and rewriting them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BigFixtures.h"
#include "FshFixtures.h"
#include "TestSupport.h"
#include "platform/Text.h"
#include "log/Karvexlog.h"
#include "fsh/fifaSHPIclass.h"
#include "platform/Bytes.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"

using bigfixture::LE32;
using fshfixture::ChainedImage;
using fshfixture::Fsh;
using fshfixture::LiteralRefPack;
using fshfixture::NameBlockImage;
using fshfixture::Record;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Copies the bytes into a memory stream, so the loader and SetHash work on the copy and the string
// stays as the reference to compare against.
platform::MemoryStream StreamOf(const std::string& bytes) {
    return platform::MemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Takes the stream's current contents whole, regardless of its position, so a test sees every byte
// SetHash may have written.
std::string BytesOf(const platform::MemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

using testsupport::LogCapture;

// Eighteen bytes in three items; loading reports the last item, "0x11111111", as the hash.
const std::string kAbc = "abc,def,0x11111111";

}  // namespace

// Commas, CR and LF all end an item, and empty items are dropped (",,a,,b," gives two). The text
// stops at its first zero byte, so "\0abc" yields nothing. A quote at the start of an item hides
// commas up to its match or, if unclosed, to the end. An apostrophe inside a word ("it's") starts
// no quote. Blanks are kept inside items.
TEST(FshSplit, ItemsFollowCommasLineBreaksAndQuotes) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    // Every case lists its items in order, so a dropped, merged or extra item fails the
    // comparison.
    const std::vector<Case> cases = {
        {"abc,def,0x11111111", {"abc", "def", "0x11111111"}},
        {std::string("abc,0x1\0,0x2", 12), {"abc", "0x1"}},
        {",,a,,b,", {"a", "b"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a b, c", {"a b", " c"}},
        {"'x,y',\"p,q\",h", {"'x,y'", "\"p,q\"", "h"}},
        {"'open,end", {"'open,end"}},
        {"it's,0x5", {"it's", "0x5"}},
        {"", {}},
        {std::string("\0abc", 4), {}},
    };
    // The text is streamed on failure to tell the cases apart.
    for (const Case& c : cases) EXPECT_EQ(SplitFshRecord(c.text), c.items) << c.text;
}

// The new bytes of one record, worked out from its old text alone.
TEST(FshRecordEdit, NewBytesOfOneRecordFromItsOldText) {
    using R = FSHRecordEdit::Result;
    // For every kind of record the room is length - 1 bytes. A plain record gets a new word of
    // text size + 1, written at offset 0. A name block keeps its word, so its bytes start at
    // offset 4 and end with a zero byte only when the text is shorter than the room. Example:
    // length 13 leaves 12 bytes, so "b,0x12345678" (12) fits, while length 12 leaves 11 and is
    // TooLong.
    struct Case {
        std::string old;
        uint32_t length;
        bool nameBlock;
        std::string hash;
        R result;
        std::string text;   // the new text
        int64_t offset;     // where the bytes go, from the record's word
        std::string bytes;  // Rewrite only
    } cases[] = {
        {"abc,def,0x11111111", 41, false, "0x22222222", R::Rewrite, "abc,def,0x22222222", 0,
         LE32(19) + "abc,def,0x22222222"},
        {"a b, c", 7, false, "h", R::Rewrite, "ab,h", 0, LE32(5) + "ab,h"},
        {"x\r\ny", 10, false, "0x2", R::Rewrite, "x,0x2", 0, LE32(6) + "x,0x2"},  // line breaks become commas
        {"'q,r',0x1", 20, false, "0x2", R::Rewrite, "'q,r',0x2", 0, LE32(10) + "'q,r',0x2"},
        // A name block keeps its word; a shorter text ends with a zero byte.
        {"n,0x1", 112, true, "0x2", R::Rewrite, "n,0x2", 4, std::string("n,0x2") + '\0'},
        {"n,0x1", 6, true, "0x2", R::Rewrite, "n,0x2", 4, "n,0x2"},
        // Exactly as long as the record may be, and one longer.
        {"b,0x1", 13, false, "0x12345678", R::Rewrite, "b,0x12345678", 0, LE32(13) + "b,0x12345678"},
        {"b,0x1", 12, false, "0x12345678", R::TooLong, "b,0x12345678", 0, ""},
        {"b,0x1", 8, true, "0x12345678", R::TooLong, "b,0x12345678", 0, ""},
        // Nothing to replace.
        {"", 1, false, "0x2", R::NoItems, "", 0, ""},
        {" , ,", 5, false, "0x2", R::Rewrite, ",0x2", 0, LE32(5) + ",0x2"},  // blank items count
        {std::string("\0abc", 4), 5, false, "0x2", R::NoItems, "", 0, ""},
        // Would not read back with the hash as its last item.
        {" 'x,y", 20, false, "0x2", R::NoReadBack, "'x,0x2", 0, ""},
        {"a,0x1", 20, false, "p,q", R::NoReadBack, "a,p,q", 0, ""},
        {"a,0x1", 20, false, "0x\x01", R::NoReadBack, "a,0x\x01", 0, ""},
        {"a,0x1", 20, false, "", R::NoReadBack, "a,", 0, ""},
        // Blanks in the hash go like every other blank.
        {"a,0x1", 20, false, "0x 12", R::Rewrite, "a,0x12", 0, LE32(7) + "a,0x12"},
    };
    // Each case is edited on its own; EscapeControl keeps control bytes readable in failure
    // messages.
    for (const Case& c : cases) {
        const FSHRecordEdit edit = EditFshRecord(c.old, c.length, c.nameBlock, c.hash);
        const std::string what = platform::EscapeControl(c.old) + " <- " + platform::EscapeControl(c.hash);
        EXPECT_EQ(edit.result, c.result) << what;
        EXPECT_EQ(edit.text, c.text) << what;
        // The new text is compared even for refused edits, so a refusal still reports the text it
        // would have written; offset and bytes exist only for Rewrite.
        if (c.result != R::Rewrite) continue;
        EXPECT_EQ(edit.offset, c.offset) << what;
        EXPECT_EQ(std::string(edit.bytes.begin(), edit.bytes.end()), c.bytes) << what;
    }
}

// Record(kAbc, 40) has word 41 and 40 bytes: 18 of text, then 22 zeros.
TEST(FshHash, RecordIsRewrittenWithItsNewLengthAndOldTailKept) {
    std::string fsh = Fsh({ChainedImage(Record(kAbc, 40))});
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    shpi.LoadFromStream(s);
    ASSERT_EQ(shpi.hashes, std::vector<std::string>{"0x11111111"});
    shpi.SetHash("0x22222222");
    std::string out = BytesOf(s);
    // 16 bytes of file header, one 8-byte directory entry, then five 8-byte block headers before
    // the record word.
    const size_t at = 16 + 8 + 40;
    // The word becomes 18 + 1 for the 18-byte new text, not the old 41.
    EXPECT_EQ(platform::ReadLE32(out.data() + at), 19u);
    EXPECT_EQ(out.substr(at + 4, 18), "abc,def,0x22222222");
    EXPECT_EQ(out.substr(at + 4 + 18), std::string(22, '\0'));
    EXPECT_EQ(out.substr(0, at), fsh.substr(0, at));
    // After writing, the stream is back at position 0, where this FSH starts.
    EXPECT_EQ(s.Position(), 0);
}

// The record holds exactly "a b, c" (word 7), and the loaded hash keeps its leading blank.
TEST(FshHash, SpacesAreRemovedFromTheRewrittenRecord) {
    std::string fsh = Fsh({ChainedImage(Record("a b, c", 6))});
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    shpi.LoadFromStream(s);
    ASSERT_EQ(shpi.hashes, std::vector<std::string>{" c"});
    shpi.SetHash("h");
    std::string out = BytesOf(s);
    // Blanks go, the last item becomes "h", and the word becomes 5 for the 4 bytes "ab,h" at
    // 68..71.
    EXPECT_EQ(out.substr(64, 8), LE32(5) + "ab,h");
    // Only the new text's bytes are written, so bytes 72..73 keep the end of the old text.
    EXPECT_EQ(out.substr(72), " c");  // the old text's last bytes stay
}

// Records with two, three and one item all get the same new hash; the one-item record is replaced
// whole.
TEST(FshHash, EveryImageOfAFileIsRewritten) {
    TempDir dir;
    std::string path = dir / "three.fsh";
    ASSERT_TRUE(WriteFileBytes(path, Fsh({ChainedImage(Record("p,0x1", 20)), ChainedImage(Record("q,r,0x1", 20)),
                                          ChainedImage(Record("0x1", 20))})));
    {
        // The writer is destroyed at the brace before the file is read again.
        TfifaSHPI shpi;
        shpi.LoadFromFile(path);
        ASSERT_EQ(shpi.hashes, (std::vector<std::string>{"0x1", "0x1", "0x1"}));
        shpi.SetHash("0xabcdef01");
    }
    TfifaSHPI again;
    again.LoadFromFile(path);
    EXPECT_EQ(again.hashes, (std::vector<std::string>{"0xabcdef01", "0xabcdef01", "0xabcdef01"}));
    std::string out = ReadFileBytes(path);
    // 12 and 14 bytes of text give words 13 and 15.
    EXPECT_NE(out.find(LE32(13) + "p,0xabcdef01"), std::string::npos);
    EXPECT_NE(out.find(LE32(15) + "q,r,0xabcdef01"), std::string::npos);
}

// The first record is 12 zero bytes and the third has a zero word; neither yields an item. The
// capture covers loading and SetHash, and neither warns.
TEST(FshHash, ImagesWithoutItemsAddNothingAndStayUntouched) {
    std::string fsh = Fsh({ChainedImage(Record("", 12)), ChainedImage(Record("x,0x5", 12)), ChainedImage(LE32(0))});
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    LogCapture log;
    shpi.LoadFromStream(s);
    EXPECT_EQ(shpi.hashes, std::vector<std::string>{"0x5"});
    shpi.SetHash("0x6");
    EXPECT_EQ(log.Warnings(), 0);
    std::string out = BytesOf(s);
    // The rewrite never grows or shrinks the data.
    EXPECT_EQ(out.size(), fsh.size());
    std::string expected = fsh;
    size_t at = fsh.find(LE32(13) + "x,0x5");
    // Only the 9 bytes of the middle record change: word 13 becomes 6 and "x,0x5" becomes "x,0x6".
    expected.replace(at, 9, LE32(6) + "x,0x6");
    EXPECT_EQ(out, expected);
}

// Image at 24; its 16-byte pixel block is followed by the 0x70 word at 40 and 111 bytes of name
// text at 44.
TEST(FshHash, NameBlockEndsTheWalkAndHoldsTheRecord) {
    std::string text = "face,12,0x0badf00d";
    std::string fsh = Fsh({NameBlockImage(text)});
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    shpi.LoadFromStream(s);
    ASSERT_EQ(shpi.hashes, std::vector<std::string>{"0x0badf00d"});
    ASSERT_EQ(shpi.hashPositions.size(), 1u);
    // The position is that of the block's word, not of its text.
    EXPECT_EQ(shpi.hashPositions[0].position, 24 + 16);
    EXPECT_TRUE(shpi.hashPositions[0].nameBlock);

    shpi.SetHash("0x1234");
    std::string out = BytesOf(s);
    // The block keeps its header word; the shorter text ends with a zero byte.
    EXPECT_EQ(out.substr(40, 4), LE32(0x70));
    // "face,12,0x1234" is 14 bytes plus the zero byte; the shorter text leaves the old tail after
    // it.
    EXPECT_EQ(out.substr(44, 15), std::string("face,12,0x1234\0", 15));
    // From byte 59 on, the rest of the old 111-byte text stays as it was.
    EXPECT_EQ(out.substr(59), fsh.substr(59));
    TfifaSHPI again;
    platform::MemoryStream s2 = StreamOf(out);
    // Reading back stops at the written zero byte, so the stale tail is not part of the record.
    again.LoadFromStream(s2);
    EXPECT_EQ(again.hashes, std::vector<std::string>{"0x1234"});
}

// 100 letters, a comma and ten hash characters fill the block's 111 bytes to the end of the data.
TEST(FshHash, NameBlockTextOfFullLengthHasNoZeroByte) {
    std::string text = std::string(100, 'n') + ",0x11111111";  // 111 bytes
    std::string fsh = Fsh({NameBlockImage(text)});
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    shpi.LoadFromStream(s);
    ASSERT_EQ(shpi.hashes, std::vector<std::string>{"0x11111111"});
    shpi.SetHash("0x22222222");
    std::string out = BytesOf(s);
    // Same length as before, so the block is filled to its end with no terminating byte.
    EXPECT_EQ(out.substr(44), std::string(100, 'n') + ",0x22222222");
    LogCapture log;
    // "0x333333333" makes the text 112 bytes, one over the room.
    shpi.SetHash("0x333333333");  // one byte more than the block holds
    EXPECT_EQ(log.Warnings(), 1);
    // The refused hash leaves the earlier rewrite in place byte for byte.
    EXPECT_EQ(BytesOf(s), out);
}

TEST(FshHash, CompressedDataInsideAStreamIsReadAndNeverWritten) {
    // Depends on the RefPack decoder.
    std::string fsh = Fsh({ChainedImage(Record(kAbc, 24)), NameBlockImage("n,0x77")});
    // The FSH is packed and framed by 37 filler bytes before and 50 after, so both the offset and
    // the bound matter.
    std::string packed = LiteralRefPack(fsh);
    std::string container = std::string(37, '\x5A') + packed + std::string(50, '\x10');
    platform::MemoryStream s = StreamOf(container);
    ASSERT_TRUE(s.Seek(37));
    TfifaSHPI shpi;
    // The size passed is that of the packed data; the hashes come from the unpacked FSH.
    shpi.LoadFromStream(s, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(s.Position(), 37);
    EXPECT_EQ(shpi.startPosition, 37);
    // One hash from the chained record and one from the name block.
    EXPECT_EQ(shpi.hashes, (std::vector<std::string>{"0x11111111", "0x77"}));
    shpi.SetHash("0x22222222");
    // The packed bytes stay as they were; only plain data is rewritten.
    EXPECT_EQ(BytesOf(s), container);
    EXPECT_EQ(s.Position(), 37);
}

TEST(FshHash, PlainDataInsideAnArchiveEntryIsBoundedByTheEntry) {
    // The record of the second image claims 40 bytes: they exist in the
    // container but not in the entry.
    std::string fsh = Fsh({ChainedImage(Record("a,0x1", 8)), ChainedImage(LE32(41) + "b,0x2")});
    // The 64 zero bytes after the FSH lie outside the entry but inside the stream.
    std::string container = std::string(5, 'z') + fsh + std::string(64, '\0');
    platform::MemoryStream s = StreamOf(container);
    ASSERT_TRUE(s.Seek(5));
    TfifaSHPI shpi;
    LogCapture log;
    // Bounded by the entry, the second record's 40 claimed bytes run past the end and it is
    // skipped with one warning.
    shpi.LoadFromStream(s, static_cast<int64_t>(fsh.size()));
    std::string text = log.Text();
    EXPECT_EQ(shpi.hashes, std::vector<std::string>{"0x1"});
    EXPECT_EQ(log.Warnings(), 1);
    // Stream data is named "FSH data" in messages, and images count from 1.
    EXPECT_EQ(text, "WARNING   FSH data: no hash record found for image 2 of 2\n");
    EXPECT_EQ(s.Position(), 5);

    // Without the bound the same record lies inside the stream.
    ASSERT_TRUE(s.Seek(5));
    // Without a bound the record reaches into the zero padding, the text ends at the first zero
    // byte, and the reload replaces the earlier hashes rather than adding to them.
    shpi.LoadFromStream(s);
    EXPECT_EQ(shpi.hashes, (std::vector<std::string>{"0x1", "0x2"}));
}

TEST(FshHash, HashLongerThanARecordIsRefusedAndNothingIsWritten) {
    TempDir dir;
    std::string path = dir / "a.fsh";
    // The first record has room for the new text; the second does not.
    std::string fsh = Fsh({ChainedImage(Record("a,0x1", 20)), ChainedImage(Record("b,0x1", 8))});
    ASSERT_TRUE(WriteFileBytes(path, fsh));
    TfifaSHPI shpi;
    shpi.LoadFromFile(path);
    ASSERT_EQ(shpi.hashes.size(), 2u);
    LogCapture log;
    shpi.SetHash("0x12345678");  // "b,0x12345678" needs 12 bytes, the second record holds 8
    std::string text = log.Text();
    EXPECT_EQ(log.Warnings(), 1);
    // File data is named by its path, and the message gives both the needed and the available
    // size.
    EXPECT_NE(text.find("WARNING   FSH file " + path +
                        ": the hash 0x12345678 does not fit the record of image 2 of 2 (12 characters, room for "
                        "8); nothing written"),
              std::string::npos)
        << text;
    // Every record is checked before any is written, so even the first record, which would fit,
    // stays untouched.
    EXPECT_EQ(ReadFileBytes(path), fsh);
}

// A record that would not read back with the new hash as its last item is
// not written, nor is any other record of the data.
TEST(FshHash, HashThatWouldNotReadBackIsRefusedAndNothingIsWritten) {
    // The first image always holds "ok,0x1", so image is 1 when the hash itself is bad and 2 when
    // only the second record's text makes it fail.
    struct Case {
        std::string record, hash;
        int image;  // the first image refused
    } cases[] = {
        {" 'x,y", "0x2", 2},     // without its blank, the quote would run to the end of the text
        {"a,0x1", "p,q", 1},     // a separator in the hash
        {"a,0x1", "0x\x01", 1},  // a byte that is no record text
        {"a,0x1", "", 1},        // no hash at all
    };
    // Each case gets fresh data and a fresh loader.
    for (const Case& c : cases) {
        const std::string fsh = Fsh({ChainedImage(Record("ok,0x1", 20)), ChainedImage(Record(c.record, 20))});
        platform::MemoryStream s = StreamOf(fsh);
        TfifaSHPI shpi;
        shpi.LoadFromStream(s);
        ASSERT_EQ(shpi.hashes.size(), 2u) << c.record;
        LogCapture log;
        shpi.SetHash(c.hash);
        // Control bytes are shown escaped in every message.
        EXPECT_EQ(log.Text(), "WARNING   FSH data: the hash " + platform::EscapeControl(c.hash) +
                                  " would not read back from the record of image " +
                                  std::to_string(c.image) + " of 2; nothing written\n")
            << c.record;
        // Nothing is written when any record is refused, including the valid first record.
        EXPECT_EQ(BytesOf(s), fsh) << c.record;
    }
    // Blanks in the hash are dropped like every other blank of the record.
    platform::MemoryStream s = StreamOf(Fsh({ChainedImage(Record("a,0x1", 20))}));
    TfifaSHPI shpi;
    shpi.LoadFromStream(s);
    // "0x 12" loses its blank like any other blank in the record, and the result is accepted.
    shpi.SetHash("0x 12");
    TfifaSHPI again;
    // The stream is still at 0 after SetHash, so reloading reads the whole rewritten FSH.
    again.LoadFromStream(s);
    EXPECT_EQ(again.hashes, std::vector<std::string>{"0x12"});
}

// The caller's stream is left where the FSH data starts, whether the hash
// is written or refused.
TEST(FshHash, SetHashLeavesTheStreamAtTheStartOfTheData) {
    const std::string fsh = Fsh({ChainedImage(Record("a,0x1", 8))});
    // "0x2" is written; "a,0x123456789" needs 13 bytes where the record holds 8 and is refused.
    // Either way the stream goes back to 5.
    for (const char* hash : {"0x2", "0x123456789"}) {
        platform::MemoryStream s = StreamOf("12345" + fsh);
        ASSERT_TRUE(s.Seek(5));
        TfifaSHPI shpi;
        shpi.LoadFromStream(s);
        ASSERT_EQ(shpi.hashes.size(), 1u);
        // Captures the refusal's warning so it does not reach the test output.
        LogCapture quiet;
        shpi.SetHash(hash);
        EXPECT_EQ(s.Position(), 5) << hash;
    }
}

TEST(FshHash, DamagedImagesYieldNoHashAndAreNeverWritten) {
    const std::string good = ChainedImage(Record("ok,0x1", 12));
    struct Case {
        const char* what;
        std::string fsh;
    };
    // 16 + 8 is the second directory entry; skipping its 4-byte name reaches its offset, which is
    // set beyond the data.
    std::string offsetPast = Fsh({good, good});
    offsetPast.replace(16 + 8 + 4, 4, LE32(100000));
    // In each case the second image is damaged in a different place along its walk, while the
    // first stays readable.
    const std::vector<Case> cases = {
        {"offset past the data", offsetPast},
        {"chain leaves the data", Fsh({good, LE32((0x7FFFu << 8) | 0x7D) + std::string(12, 'x')})},
        {"record past the data", Fsh({good, ChainedImage(LE32(0xFFFFFFFF) + "x,0x1")})},
        {"record one byte too long", Fsh({good, ChainedImage(LE32(7) + "x,0x1")})},
        {"walk ends in image data", Fsh({good, ChainedImage(LE32(9) + "\x80\x01zz,0x1" + std::string(2, '\0'))})},
    };
    for (const Case& c : cases) {
        platform::MemoryStream s = StreamOf(c.fsh);
        TfifaSHPI shpi;
        LogCapture log;
        shpi.LoadFromStream(s);
        EXPECT_EQ(log.Text(), "WARNING   FSH data: no hash record found for image 2 of 2\n") << c.what;
        // The good image still yields its hash; the damaged one adds nothing.
        EXPECT_EQ(shpi.hashes, std::vector<std::string>{"0x1"}) << c.what;
        shpi.SetHash("0x2");
        std::string expected = c.fsh;
        size_t at = expected.find(LE32(13) + "ok,0x1");
        // Only the good record changes: word 13 becomes 7 for "ok,0x2", covering 10 bytes.
        expected.replace(at, 10, LE32(7) + "ok,0x2");
        EXPECT_EQ(BytesOf(s), expected) << c.what;
    }
}

TEST(FshHash, OneWarningNamesEveryImageWithoutARecord) {
    const std::string good = ChainedImage(Record("ok,0x1", 12));
    // Its record word of 500 runs past the end of the data.
    const std::string bad = ChainedImage(LE32(500) + "x");
    std::vector<std::string> images(12, bad);
    images[1] = good;
    platform::MemoryStream s = StreamOf(Fsh(images));
    TfifaSHPI shpi;
    LogCapture log;
    shpi.LoadFromStream(s);
    // Eleven images fail; the message lists the first ten and ends with "...".
    EXPECT_EQ(log.Text(), "WARNING   FSH data: no hash record found for images 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, ... of 12\n");
    EXPECT_EQ(log.Warnings(), 1);
    EXPECT_EQ(shpi.hashes.size(), 1u);
}

TEST(FshHash, DirectoryLargerThanTheDataLoadsNoImage) {
    std::string fsh = Fsh({ChainedImage(Record("ok,0x1", 12))});
    // The image count at offset 8 becomes 0x40000000, whose 8-byte directory entries cannot fit in
    // the data.
    fsh.replace(8, 4, LE32(0x40000000));
    platform::MemoryStream s = StreamOf(fsh);
    TfifaSHPI shpi;
    LogCapture log;
    shpi.LoadFromStream(s);
    std::string text = log.Text();
    EXPECT_TRUE(shpi.hashes.empty());
    // The loader keeps no directory entry when the directory does not fit.
    EXPECT_TRUE(shpi.directory.empty());
    EXPECT_NE(text.find("WARNING   FSH data: the directory of 1073741824 images runs past the end of the data"),
              std::string::npos)
        << text;
    shpi.SetHash("0x2");
    // With nothing loaded, SetHash writes nothing.
    EXPECT_EQ(BytesOf(s), fsh);
}

TEST(FshHash, DataThatIsNotAnFshLoadsNothingSilently) {
    // Empty, truncated, lowercase and foreign headers.
    const std::vector<std::string> inputs = {"", "SHP", "SHPI\x01\x02", "shpi" + std::string(40, '\0'),
                                             "BIGF" + std::string(40, '\0')};
    for (const std::string& in : inputs) {
        platform::MemoryStream s = StreamOf("xy" + in);
        ASSERT_TRUE(s.Seek(2));
        TfifaSHPI shpi;
        LogCapture log;
        shpi.LoadFromStream(s);
        // None of these warns; such data is simply not treated as an FSH.
        EXPECT_EQ(log.Text(), "");
        EXPECT_FALSE(shpi.Loaded());
        EXPECT_TRUE(shpi.hashes.empty());
        // The stream is returned to where the data began.
        EXPECT_EQ(s.Position(), 2);
        shpi.SetHash("0x12345678");
        EXPECT_EQ(BytesOf(s), "xy" + in);
    }
}

TEST(FshHash, MissingFileIsAWarningAndLoadsNothing) {
    TempDir dir;
    std::string path = dir / "none.fsh";
    TfifaSHPI shpi;
    LogCapture log;
    shpi.LoadFromFile(path);
    // The path appears in the warning.
    EXPECT_EQ(log.Text(), "WARNING   Cannot open file " + path + "\n");
    EXPECT_TRUE(shpi.hashes.empty());
    shpi.SetHash("0x12345678");
    // SetHash after a failed load does not create the file.
    EXPECT_FALSE(platform::FileExists(path));
}

TEST(FshHash, FileIsReadWholeAndReplacedByItsNewVersion) {
    TempDir dir;
    std::string path = dir / "a.fsh";
    ASSERT_TRUE(WriteFileBytes(path, Fsh({ChainedImage(Record("a,0x1", 12))})));
    TfifaSHPI shpi;
    shpi.LoadFromFile(path);
    ASSERT_EQ(shpi.hashes, std::vector<std::string>{"0x1"});
    // Nothing holds the file between loading and writing.
    EXPECT_TRUE(platform::File::Open(path, platform::File::Mode::ReadWrite).IsOpen());
    shpi.SetHash("0x2");
    EXPECT_NE(ReadFileBytes(path).find(LE32(6) + "a,0x2"), std::string::npos);
    // No file with kNewFileSuffix is left beside it once SetHash finishes.
    EXPECT_FALSE(platform::FileExists(path + std::string(platform::kNewFileSuffix)));
    TfifaSHPI again;
    again.LoadFromFile(path);
    // Reloading from the file reads the new hash.
    EXPECT_EQ(again.hashes, std::vector<std::string>{"0x2"});
}
