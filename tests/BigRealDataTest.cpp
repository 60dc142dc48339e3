// Archives written by other tools: read, and rebuilt through the plan of
// their stored entries without losing a name or a byte.
#include <gtest/gtest.h>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "engine/KVXunpacked.h"
#include "platform/Files.h"

using bigfixture::SameBytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

// Each shared archive is copied, each entry's name and bytes are noted, the copy is rebuilt from
// the plan of its own stored entries, then reopened to check its signature, its size, the names in
// order, 256-byte alignment and the data.
TEST(BigRealData, EveryArchiveRoundTripsThroughARebuild) {
    SKIP_WITHOUT_SHARED_DATA();
    struct Row {
        const char* path;
        const char* magic;
        int32_t entries;
        int32_t withData;  // entries that hold data; the others are kept with size 0
    } rows[] = {
        {"real/AndyGura__nfs-resources-converter/samples/CARDATA.VIV", "BIGF", 127, 127},  // duplicates, mixed case
        {"real/AndyGura__nfs-resources-converter/golden_corpus/car.viv", "BIGF", 16, 16},  // compressed entry
        {"real/DarkAtra__bfme2-modding-utils/hello.big", "BIGF", 1, 1},                    // leading "/"
        {"real/DarkAtra__bfme2-modding-utils/multiple-files.big", "BIGF", 2, 2},
        {"real/OpenSAGE__OpenSAGE/test.big", "BIGF", 2, 2},
        {"real/phrohdoh__libbig/test.big", "BIG4", 2, 2},        // unaligned data, "art/image.txt"
        {"real/ClementJ18__pyBIG/test_big.big", "BIG4", 1, 0},   // empty entry pointing at the end
        {"real/TheXDS__Vivianne/test.viv", "BIGF", 1, 1},        // size field big-endian
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string source = testsupport::SharedData(row.path);
        ASSERT_TRUE(platform::FileExists(source)) << "shared data missing: " << source;
        TempDir dir;
        // A copy: opening an archive makes it writable.
        ASSERT_EQ(platform::CopyFileReplace(source, dir / "a.big"), platform::IoStatus::Ok);
        // Cleared so that Open() below, which opens the archive writable, is not refused by a
        // read-only flag the copy may carry.
        platform::ClearReadOnly(dir / "a.big");
        const std::string original = ReadFileBytes(dir / "a.big");

        struct Kept {
            std::string name, data;
        };
        // Filled in directory order; after the rebuild, again.files[i] is compared with kept[i],
        // so the rebuild must keep that order.
        std::vector<Kept> kept;
        {
            // The block ends big's life before the rebuilt file is read and opened again.
            TfifaBIG big(dir / "a.big");
            ASSERT_EQ(big.Open(), TBigOpen::Ok);
            EXPECT_EQ(std::string(big.magic.data(), 4), row.magic);
            ASSERT_EQ(big.FileCount(), row.entries);
            int32_t withData = 0;
            for (const TBigEntry& e : big.files) {
                // An entry counts as holding data only if both offset and size are nonzero; the
                // pyBIG row's empty entry therefore counts 0 and its kept data is empty.
                const bool data = e.offset != 0 && e.size != 0;
                withData += data ? 1 : 0;
                kept.push_back({e.name, data ? original.substr(e.offset, e.size) : std::string()});
            }
            EXPECT_EQ(withData, row.withData);

            // The plan holds only stored entries, so every byte written comes from the old archive
            // itself.
            EXPECT_EQ(big.BuildFrom(TUnpackedBig(big).Items()), Outcome::Ok);
            ASSERT_EQ(big.FileCount(), row.entries);
        }

        const std::string rebuilt = ReadFileBytes(dir / "a.big");
        TfifaBIG again(dir / "a.big");
        ASSERT_EQ(again.Open(), TBigOpen::Ok);
        EXPECT_EQ(std::string(again.magic.data(), 4), row.magic);
        // The rebuilt archive's size field must match the real file length.
        EXPECT_EQ(again.archiveSize, static_cast<uint32_t>(rebuilt.size()));
        for (size_t i = 0; i < kept.size(); ++i) {
            const TBigEntry& e = again.files[i];
            EXPECT_EQ(e.name, kept[i].name);
            // Every entry, those of size 0 too, starts on a 256-byte boundary in the layout this
            // program writes.
            EXPECT_EQ(e.offset % 256, 0u);
            // Data is cut by the new directory's offset and size; an entry of size 0 gives an
            // empty string, which matches its empty kept data.
            EXPECT_TRUE(SameBytes(rebuilt.substr(static_cast<size_t>(e.offset), static_cast<size_t>(e.size)),
                                  kept[i].data))
                << e.name;
        }
    }
}

// For these three archives, WriteDirectory on an unchanged archive must give back the same file,
// byte for byte.
TEST(BigRealData, WritingTheDirectoryBackKeepsEveryByte) {
    SKIP_WITHOUT_SHARED_DATA();
    for (const char* path : {"real/AndyGura__nfs-resources-converter/samples/CARDATA.VIV",
                             "real/phrohdoh__libbig/test.big", "real/ClementJ18__pyBIG/test_big.big"}) {
        SCOPED_TRACE(path);
        const std::string source = testsupport::SharedData(path);
        ASSERT_TRUE(platform::FileExists(source)) << "shared data missing: " << source;
        TempDir dir;
        ASSERT_EQ(platform::CopyFileReplace(source, dir / "a.big"), platform::IoStatus::Ok);
        platform::ClearReadOnly(dir / "a.big");
        const std::string original = ReadFileBytes(dir / "a.big");
        {
            TfifaBIG big(dir / "a.big");
            ASSERT_EQ(big.Open(), TBigOpen::Ok);
            EXPECT_EQ(big.WriteDirectory(), Outcome::Ok);
        }
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "a.big"), original));
    }
}
