// Changing BIG archives: creating, rebuilding from a list of entries,
// replacing one file in place; failures leave the archive as it was.
#include <gtest/gtest.h>

#include <map>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "compress/fifaComprFile.h"
#include "engine/KVXunpacked.h"
#include "platform/Files.h"
#include "platform/faults/TestFaults.h"

using bigfixture::Archive;
using bigfixture::BE32;
using bigfixture::Bytes;
using bigfixture::SameBytes;
using bigfixture::LE32;
using bigfixture::WarningCounter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The files (entry name, bytes) written into the folder "in" under numbered
// names, and the items that add them as entries in that order.
std::vector<TBuildItem> FileItems(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    EXPECT_TRUE(platform::DirectoryExists(dir / "in") ||
                platform::CreateDirectoryLevel(dir / "in") == platform::IoStatus::Ok);
    std::vector<TBuildItem> items;
    for (const auto& [name, bytes] : files) {
        const std::string path = dir / ("in/" + std::to_string(items.size()));
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        items.push_back({name, -1, path});
    }
    return items;
}

std::string EmptyArchive() { return "BIGF" + LE32(16) + BE32(0) + BE32(16); }

}  // namespace

TEST(BigCreate, CreateEmptyThenWriteDirectoryGivesSixteenBytes) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "old.big", Archive({{"a", Bytes(5000, 1)}}, "BIG4")));
    for (std::string name : {"new.big", "old.big"}) {
        {
            TfifaBIG big(dir / name);
            ASSERT_EQ(big.CreateEmpty(), Outcome::Ok);
            EXPECT_TRUE(big.IsOpen());
            EXPECT_EQ(big.stream.Length(), 0);
            EXPECT_EQ(big.WriteDirectory(), Outcome::Ok);
        }
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / name), std::string("BIGF") + std::string(12, '\0')));
    }
}

TEST(BigCreate, AnArchiveThatCannotBeCreatedIsNotWritten) {
    TempDir dir;
    WarningCounter warnings;
    TfifaBIG big(dir / "nofolder/new.big");
    EXPECT_EQ(big.CreateEmpty(), Outcome::Failed);
    EXPECT_EQ(warnings.Count(), 1);
    EXPECT_FALSE(big.IsOpen());
    EXPECT_EQ(big.WriteDirectory(), Outcome::Failed);
    EXPECT_FALSE(platform::FileExists(dir / "nofolder/new.big"));
}

// Three files of 10, 256 and 300 bytes with names of 5, 6 and 7 characters.
TEST(BigRebuild, LayoutOfARebuiltArchive) {
    TempDir dir;
    std::string f1 = Bytes(10, 1), f2 = Bytes(256, 2), f3 = Bytes(300, 3);
    const auto items = FileItems(dir, {{"a.txt", f1}, {"bb.txt", f2}, {"ccc.txt", f3}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", EmptyArchive()));
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
        // The object describes the new archive.
        EXPECT_TRUE(big.IsOpen());
        EXPECT_EQ(big.FileCount(), 3);
        EXPECT_EQ(big.headerSize, 61u);
        EXPECT_EQ(big.archiveSize, 1068u);
        EXPECT_EQ(big.files[2].name, "ccc.txt");
        EXPECT_EQ(big.files[2].offset, 768u);
    }

    std::string expected = "BIGF" + LE32(1068) + BE32(3) + BE32(61) + BE32(256) + BE32(10) + "a.txt" + '\0' +
                           BE32(512) + BE32(256) + "bb.txt" + '\0' + BE32(768) + BE32(300) + "ccc.txt" + '\0';
    expected += std::string(256 - 61, '\0') + f1 + std::string(246, '\0') + f2 + f3;
    ASSERT_EQ(expected.size(), 1068u);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), expected));
    EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
}

// Stored entries and files mixed, in the order given: a stored entry or a
// file named twice gives two entries, entries are renamed by their item,
// the file's size may be given or found out, and the archive keeps its
// own signature.
TEST(BigRebuild, ItemsGiveTheEntriesInTheirOrder) {
    TempDir dir;
    auto items = FileItems(dir, {{"one", "1"}, {"sub/deep.txt", "deep"}});
    items[1].size = 4;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"old", "old"}, {"zero", ""}, {"nodata", "", true}}, "BIG4")));
    items.insert(items.begin() + 1, {"renamed", 0, ""});
    items.push_back({"zero", 1, ""});
    items.push_back({"nodata", 2, ""});
    items.push_back({"old again", 0, ""});
    items.push_back(items[0]);
    std::string expected = Archive({{"one", "1"}, {"renamed", "old"}, {"sub/deep.txt", "deep"}, {"zero", ""},
                                    {"nodata", ""}, {"old again", "old"}, {"one", "1"}}, "BIG4");
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
        EXPECT_EQ(std::string(big.magic.data(), 4), "BIG4");  // the archive's own signature
        EXPECT_EQ(big.FileCount(), 7);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), expected));
}

TEST(BigRebuild, NoItemsGiveAnEmptyArchive) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"old", "old"}})));
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFrom({}), Outcome::Ok);
        EXPECT_EQ(big.FileCount(), 0);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), "BIGF" + LE32(256) + BE32(0) + BE32(16) + std::string(240, '\0')));
}

TEST(BigRebuild, CreatedArchiveIsBuiltFromFiles) {
    TempDir dir;
    const auto items = FileItems(dir, {{"a", "A"}});
    {
        TfifaBIG big(dir / "new.big");
        ASSERT_EQ(big.CreateEmpty(), Outcome::Ok);
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "new.big"), Archive({{"a", "A"}})));
}

// Files and stored entries of every size, around and past the size of one
// write, interleaved: the archive is exactly the one its entries make.
TEST(BigRebuild, EntriesOfEverySizeFromFilesAndTheArchiveInterleave) {
    TempDir dir;
    const size_t mib = size_t(1) << 20;
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"s1", Bytes(700000, 3)}, {"s2", "tiny"}, {"s3", Bytes(mib + mib / 2, 4)}};
    const std::vector<std::pair<std::string, std::string>> files = {
        {"f1", Bytes(mib + 4, 5)}, {"f0", ""}, {"f2", Bytes(mib - 3, 6)}, {"f3", "x"}, {"f4", Bytes(3 * mib + 7, 7)}};
    std::vector<bigfixture::Entry> storedEntries;
    for (const auto& [name, bytes] : stored) storedEntries.push_back({name, bytes});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive(storedEntries)));
    const auto fromFiles = FileItems(dir, files);
    const std::vector<TBuildItem> items = {{"s1", 0, ""},    fromFiles[0],     {"s2", 1, ""}, fromFiles[1],
                                           fromFiles[2],     fromFiles[3],     {"s3", 2, ""}, fromFiles[4]};
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
    }
    std::map<std::string, std::string> bytesOf(stored.begin(), stored.end());
    bytesOf.insert(files.begin(), files.end());
    std::vector<bigfixture::Entry> expected;
    for (const TBuildItem& item : items) expected.push_back({item.name, bytesOf[item.name]});
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), Archive(expected)));
}

// Names that flattening would change or that are unsafe on disk keep their
// exact name and bytes through the plan of an untouched archive and a
// rebuild, and nothing is written beside the archive.
TEST(BigRebuild, EveryEntryRoundTripsThroughThePlan) {
    const std::vector<std::string> names = {
        "plain.txt",     "data/kits/home.fsh", "a!b",       "!pal",       "x\\y",          "c:d",
        "..",            "../escape",          "a/../../b", "",           "~list",         "~3",
        "~1:61",         "CON",                "nul.txt",   "com1",       "trail.",        "trail ",
        " lead",         "Case",               "case",      "dup",        "dup",           "ctrl\x01\x1f",
        "star*?<>|\"",   "caf\xe9",            "100%",      "percent%41", std::string(250, 'n'), "/lead/slash",
        "a/b/",          "DUP",
    };
    TempDir dir;
    std::vector<bigfixture::Entry> entries;
    for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], Bytes(i * 37 + 1, uint32_t(i))});
    entries.push_back({"nodata", "", true});
    entries.push_back({"zero", ""});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive(entries)));
    auto before = bigfixture::Listing(dir.path());

    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.BuildFrom(TUnpackedBig(big).Items()), Outcome::Ok);
        EXPECT_EQ(warnings.Count(), 0);
        EXPECT_EQ(bigfixture::Listing(dir.path()), before);  // nothing beside the archive

        // Every entry is kept as it was, those of size 0 and without data too.
        ASSERT_EQ(big.FileCount(), static_cast<int32_t>(names.size() + 2));
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(big.files[i].name, names[i]);
        EXPECT_EQ(big.files[names.size()].name, "nodata");
        EXPECT_EQ(big.files[names.size() + 1].name, "zero");
    }
    // The entry without data gets a data offset of its own, with size 0.
    entries[names.size()].noData = false;
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), Archive(entries)));
}

TEST(BigReplace, SameSizeReplaceChangesOnlyThatFileAndTheSizeField) {
    TempDir dir;
    std::string a = Bytes(300, 1), b = Bytes(1000, 2), c = Bytes(50, 3);
    std::string original = Archive({{"a", a}, {"b", b}, {"c", c}});
    original.replace(4, 4, LE32(7));  // a size field that disagrees with the file
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    std::string fresh = Bytes(1000, 99);
    ASSERT_TRUE(WriteFileBytes(dir / "new", fresh));
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.ReplaceFile(1, dir / "new"), Outcome::Ok);
    }

    std::string expected = original;
    expected.replace(4, 4, LE32(static_cast<uint32_t>(original.size())));
    expected.replace(768, 1000, fresh);
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), expected));
}

TEST(BigReplace, RefusedReplacementsLeaveTheArchiveAlone) {
    TempDir dir;
    std::string original = Archive({{"a", "abcd"}, {"nodata", "1234", true}, {"zero", ""}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    ASSERT_TRUE(WriteFileBytes(dir / "five", "12345"));
    ASSERT_TRUE(WriteFileBytes(dir / "four", "wxyz"));
    ASSERT_TRUE(WriteFileBytes(dir / "none", ""));
    struct Row {
        int32_t index;
        const char* source;
    } rows[] = {{0, "five"}, {0, "none"}, {0, "missing"}, {1, "four"}, {3, "four"}, {-1, "four"}};
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        for (const Row& r : rows) {
            WarningCounter warnings;
            EXPECT_EQ(big.ReplaceFile(r.index, dir / r.source), Outcome::Failed) << r.index << r.source;
            EXPECT_EQ(warnings.Count(), 1) << r.index << r.source;
        }
        // An empty entry with data offset takes an empty file.
        EXPECT_EQ(big.ReplaceFile(2, dir / "none"), Outcome::Ok);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
}

// A rebuild that fails at any point leaves the old archive byte for byte,
// leaves no new file behind and keeps the object on the old archive: each
// create, write, sync and rename of a rebuild fails in turn.
TEST(BigRebuildFailure, TheOldArchiveStaysWhole) {
    TempDir dir;
    std::string original = Archive({{"keep/me.txt", Bytes(3000, 5)}, {"other", "x"}}, "BIG4");
    std::string big1 = Bytes(3300000, 6), big2 = Bytes(70000, 7);
    auto items = FileItems(dir, {{"one", big1}, {"two", big2}, {"three", "3"}});
    items.push_back({"kept", 0, ""});  // a stored entry, read from the old archive
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));

    using platform::FaultPoint;
    platform::faults::Scope faults;
    std::map<FaultPoint, int> calls;
    {
        // The calls of a rebuild that works, on a copy.
        ASSERT_TRUE(WriteFileBytes(dir / "y.big", original));
        TfifaBIG big(dir / "y.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        platform::faults::Reset();
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
        for (FaultPoint p : {FaultPoint::Create, FaultPoint::Write, FaultPoint::Sync, FaultPoint::Rename})
            calls[p] = platform::faults::Calls(p);
        EXPECT_GE(calls[FaultPoint::Write], 4);  // the data goes out in several blocks
    }
    for (auto [point, count] : calls) {
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(testing::Message() << "fault point " << static_cast<int>(point) << ", call " << n);
            {
                TfifaBIG big(dir / "x.big");
                ASSERT_EQ(big.Open(), TBigOpen::Ok);
                platform::faults::Reset();
                platform::faults::FailNth(point, n);
                WarningCounter warnings;
                EXPECT_EQ(big.BuildFrom(items), Outcome::Failed);
                EXPECT_TRUE(platform::faults::Fired());
                EXPECT_EQ(warnings.Count(), 1);
                EXPECT_TRUE(big.IsOpen());
                EXPECT_EQ(big.IndexOf("keep/me.txt"), 0);
                EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
            }
            EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
        }
    }
}

TEST(BigRebuildFailure, AFileThatCannotBeRead) {
    TempDir dir;
    std::string original = Archive({{"a", "old"}});
    const auto items = FileItems(dir, {{"one", Bytes(1000, 1)}, {"two", "2"}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    // Another process holds "two" open without sharing.
    platform::File holder = platform::File::Open(items[1].path, platform::File::Mode::ReadWrite);
    ASSERT_TRUE(holder.IsOpen());
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.BuildFrom(items), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
        EXPECT_EQ(big.IndexOf("a"), 0);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
    EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
}

// Items that cannot be built: a missing file, a file whose given size is
// wrong, a stored entry past the last one; then a new file that cannot be
// made. Each is one WARNING and leaves the archive and the object as they were.
TEST(BigRebuildFailure, BadItemsAndAnUnwritableFolder) {
    TempDir dir;
    std::string original = Archive({{"a", "old"}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    auto items = FileItems(dir, {{"b", "bbb"}});
    const std::vector<std::pair<const char*, TBuildItem>> rows = {
        {"missing file", {"m", -1, dir / "in/missing"}},
        {"missing file of a given size", {"m", -1, dir / "in/missing", 3}},
        {"file shorter than its given size", {"b", -1, items[0].path, 4}},
        {"file longer than its given size", {"b", -1, items[0].path, 2}},
        {"stored entry past the last", {"c", 1, ""}},
    };
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        for (const auto& [what, item] : rows) {
            SCOPED_TRACE(what);
            WarningCounter warnings;
            EXPECT_EQ(big.BuildFrom({{"a", 0, ""}, item}), Outcome::Failed);
            EXPECT_EQ(warnings.Count(), 1);
            EXPECT_EQ(big.IndexOf("a"), 0);
            EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
        }
        // The new file cannot be made.
        WarningCounter warnings;
        platform::faults::Scope faults;
        platform::faults::FailNth(platform::FaultPoint::Create, 1);
        EXPECT_EQ(big.BuildFrom({}), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST(BigCompressed, ARebuiltCompressedArchiveIsCompressedAgain) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", Archive({{"a", "old old old"}})));
    CompressFile(dir / "c.big");
    ASSERT_TRUE(IsCompressedFile(dir / "c.big"));
    const auto items = FileItems(dir, {{"b", "new new new new"}});
    {
        TfifaBIG big(dir / "c.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFrom(items), Outcome::Ok);
        EXPECT_TRUE(big.wasCompressed);
        EXPECT_EQ(big.IndexOf("b"), 0);
    }
    EXPECT_TRUE(IsCompressedFile(dir / "c.big"));
    DecompressFile(dir / "c.big");
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "c.big"), Archive({{"b", "new new new new"}})));
}

// Offsets and sizes are unsigned 32-bit numbers: the limit is 4 GiB.
TEST(BigRebuildFailure, AnArchivePastFourGiBIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    std::string original = Archive({{"a", "old"}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    auto items = FileItems(dir, {{"small", "s"}});
    items.push_back({"huge", -1, dir / "in/huge"});
    {
        // A sparse file just past the format's limit.
        platform::File huge = platform::File::Open(dir / "in/huge", platform::File::Mode::CreateTruncate);
        ASSERT_TRUE(huge.IsOpen());
        ASSERT_TRUE(huge.Seek(int64_t(0xFFFFFFFF) - 256));
        ASSERT_TRUE(huge.Write("x"));
    }
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.BuildFrom(items), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
        EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
    platform::DeleteFileAt(dir / "in/huge");
}
