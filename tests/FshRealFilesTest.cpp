// FSH files made by other programs and games: none of them carries hash
// records, so loading finds no hash and SetHash must not change a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "log/Karvexlog.h"
#include "fsh/fifaSHPIclass.h"
#include "platform/Bytes.h"
#include "platform/Stream.h"

using testsupport::ReadFileBytes;
using testsupport::SharedData;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// One sample file: its path under the shared data's real/ folder, whether it is stored
// RefPack-compressed, and the number of images its loaded directory must report.
struct RealFsh {
    const char* path;  // under real/
    bool compressed;   // stored RefPack-compressed (these depend on the decoder)
    size_t images;
};

// Plain files come first, then compressed ones. Each file is loaded from a temporary copy, so a
// write by SetHash would show up in the copy and never touch the shared original.
const RealFsh kRealFsh[] = {
    {"AndyGura__nfs-resources-converter/golden_corpus/3dobj.fsh", false, 5},
    {"AndyGura__nfs-resources-converter/golden_corpus/GRAPHICS.FSH", false, 57},
    {"AndyGura__nfs-resources-converter/golden_corpus/PAUSE.FSB", false, 30},
    {"AndyGura__nfs-resources-converter/samples/AL1.FSH", false, 2},
    {"AndyGura__nfs-resources-converter/samples/GTITLE.FSH", false, 2},
    {"AndyGura__nfs-resources-converter/samples/GVERTBST.FSH", false, 10},
    {"AndyGura__nfs-resources-converter/samples/VERTBST.FSH", false, 10},
    {"TheXDS__Vivianne/test.fsh", false, 1},
    {"sebamarynissen__sc4/0x7b.fsh", false, 1},
    {"sebamarynissen__sc4/0x7d.fsh", false, 1},
    {"sebamarynissen__sc4/0x7f.fsh", false, 1},
    {"bartlomiejduda__ReverseBox/fake_file03_refpack_uncompressed.bin", false, 46},
    {"AndyGura__nfs-resources-converter/golden_corpus/5go.qfs", true, 16},
    {"AndyGura__nfs-resources-converter/golden_corpus/CIRCUIT.qFS", true, 12},
    {"AndyGura__nfs-resources-converter/golden_corpus/TR000.QFS", true, 176},
    {"AndyGura__nfs-resources-converter/golden_corpus/TR020.QFS", true, 210},
    {"AndyGura__nfs-resources-converter/samples/AL3.QFS", true, 2},
    {"bartlomiejduda__ReverseBox/fake_file03_refpack_compressed.bin", true, 46},
};

// Offset and size of one archive entry. Both stay zero when the name is not found, and callers
// test size to tell.
struct Entry {
    uint32_t offset = 0, size = 0;
};

// Looks an entry up in a BIG archive's directory (big-endian offsets and sizes).
Entry FindBigEntry(const std::string& big, const std::string& name) {
    // The entry count is read big-endian at byte 8, and directory records start at byte 16. Each
    // record is an offset, a size (four bytes each) and a NUL-terminated name. The loop also stops
    // once a record's name would start at or past the end of the data.
    uint32_t count = platform::ReadBE32(big.data() + 8);
    size_t at = 16;
    for (uint32_t i = 0; i < count && at + 8 < big.size(); ++i) {
        Entry e{platform::ReadBE32(big.data() + at), platform::ReadBE32(big.data() + at + 4)};
        size_t end = big.find('\0', at + 8);
        // Only an exact match counts: the comparison covers just the bytes between the name's
        // start and its NUL.
        if (big.compare(at + 8, end - (at + 8), name) == 0) return e;
        at = end + 1;
    }
    return {};
}

}  // namespace

// Every listed file must load with its listed image count and no hash records. Two different
// SetHash calls must then leave the copy's bytes identical, because there is no hash record they
// could rewrite.
TEST(FshRealFiles, LoadingFindsNoHashAndSetHashKeepsEveryByte) {
    SKIP_WITHOUT_SHARED_DATA();
    TempDir dir;
    for (const RealFsh& r : kRealFsh) {
        std::string original = ReadFileBytes(SharedData(std::string("real/") + r.path));
        ASSERT_NE(original, "<missing>") << r.path;
        std::string copy = dir / "copy.fsh";
        ASSERT_TRUE(WriteFileBytes(copy, original));
        TfifaSHPI shpi;
        shpi.LoadFromFile(copy);
        EXPECT_TRUE(shpi.Loaded()) << r.path;
        EXPECT_EQ(shpi.directory.size(), r.images) << r.path;
        EXPECT_TRUE(shpi.hashes.empty()) << r.path;
        shpi.SetHash("0x12345678");
        shpi.SetHash("x");
        EXPECT_TRUE(ReadFileBytes(copy) == original) << r.path << " was changed";
    }
}

// The archive is read through one open stream. Each entry is loaded from its own offset, limited
// to its own size, and the stream must end back at that offset, so loading leaves the caller's
// position as it was.
TEST(FshRealFiles, CompressedFshInsideAnArchiveEntryIsReadInPlace) {
    SKIP_WITHOUT_SHARED_DATA();
    // Depends on the RefPack decoder.
    std::string path = SharedData("real/AndyGura__nfs-resources-converter/golden_corpus/car.viv");
    std::string big = ReadFileBytes(path);
    ASSERT_NE(big, "<missing>");
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    ASSERT_TRUE(file.IsOpen());
    platform::FileStream stream(file);

    struct Case {
        const char* name;
        size_t images;
    };
    // Two entries of the same archive, each with the image count its directory must report.
    for (const Case& c : {Case{"dash.qfs", 2}, Case{"fedata.fsh", 1}}) {
        Entry e = FindBigEntry(big, c.name);
        // A zero size here means FindBigEntry did not find the name, so seeking to offset zero is
        // never tried.
        ASSERT_GT(e.size, 0u) << c.name;
        ASSERT_TRUE(stream.Seek(e.offset));
        TfifaSHPI shpi;
        shpi.LoadFromStream(stream, e.size);
        EXPECT_TRUE(shpi.Loaded()) << c.name;
        EXPECT_EQ(shpi.directory.size(), c.images) << c.name;
        EXPECT_TRUE(shpi.hashes.empty()) << c.name;
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(e.offset)) << c.name;
    }
}

// Loading these must fail quietly: no warning is logged and the stream stays at its start, so a
// caller can try another reader on the same stream.
TEST(FshRealFiles, FilesThatAreNotFshLoadNothingSilently) {
    SKIP_WITHOUT_SHARED_DATA();
    // 0x7e.fsh is an animation file; the .QFS files use other EA codecs (30 FB, 46 FB, 32 FB).
    const char* paths[] = {
        "sebamarynissen__sc4/0x7e.fsh",
        "AndyGura__nfs-resources-converter/golden_corpus/AL1.QFS",
        "AndyGura__nfs-resources-converter/samples/AL2.QFS",
        "AndyGura__nfs-resources-converter/golden_corpus/LOG.QFS",
        "DarkAtra__bfme2-modding-utils/loremipsum.refpack",
    };
    for (const char* p : paths) {
        std::string bytes = ReadFileBytes(SharedData(std::string("real/") + p));
        ASSERT_NE(bytes, "<missing>") << p;
        platform::MemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        // The warning count is taken before loading. An unchanged count afterwards shows the
        // rejection logged no warning.
        int before = LogState().messageCounts[lvWarning];
        TfifaSHPI shpi;
        shpi.LoadFromStream(s);
        EXPECT_FALSE(shpi.Loaded()) << p;
        EXPECT_EQ(LogState().messageCounts[lvWarning], before) << p;
        // Position 0 shows the loader left the stream where it began, even after reading its
        // header.
        EXPECT_EQ(s.Position(), 0) << p;
    }
}
