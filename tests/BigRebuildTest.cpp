// Changing BIG archives: creating, rebuilding from an unpacked folder,
// replacing one file in place; failures leave the archive as it was.
#include <gtest/gtest.h>

#include <map>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "big/fifaBIGnaming.h"
#include "compress/fifaComprFile.h"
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

// An unpacked folder "in" holding the named files and a "~list".
void MakeFolder(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                const std::string& list) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "in"), platform::IoStatus::Ok);
    for (const auto& f : files) ASSERT_TRUE(WriteFileBytes(dir / ("in/" + f.first), f.second));
    ASSERT_TRUE(WriteFileBytes(dir / "in/~list", list));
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
    MakeFolder(dir, {{"a.txt", f1}, {"bb.txt", f2}, {"ccc.txt", f3}}, "a.txt\r\nbb.txt\r\nccc.txt\r\n");
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", EmptyArchive()));
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Ok);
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

TEST(BigRebuild, ListRules) {
    TempDir dir;
    MakeFolder(dir, {{"one", "1"}, {"two", "22"}, {"d!e.txt", "flat"}}, "");
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "in/sub"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "in/sub/deep.txt", "deep"));
    // CR, LF and CR LF line ends; a missing file is left out; a name listed
    // twice gives two entries; "!" becomes "/"; a "/" name is found in the subfolder.
    ASSERT_TRUE(WriteFileBytes(dir / "in/~list", "one\rmissing\ntwo\r\nd!e.txt\r\nsub/deep.txt\none"));
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"old", "old"}}, "BIG4")));
    std::string expected = Archive({{"one", "1"}, {"two", "22"}, {"d/e.txt", "flat"}, {"sub/deep.txt", "deep"},
                                    {"one", "1"}}, "BIG4");
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFromList(dir / "in/anything"), Outcome::Ok);
        EXPECT_EQ(std::string(big.magic.data(), 4), "BIG4");  // the archive's own signature
        EXPECT_EQ(big.FileCount(), 5);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), expected));
}

TEST(BigRebuild, EmptyListGivesAnEmptyArchive) {
    TempDir dir;
    MakeFolder(dir, {}, "");
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"old", "old"}})));
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Ok);
        EXPECT_EQ(big.FileCount(), 0);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), "BIGF" + LE32(256) + BE32(0) + BE32(16) + std::string(240, '\0')));
}

TEST(BigRebuild, CreatedArchiveIsBuiltFromAFolder) {
    TempDir dir;
    MakeFolder(dir, {{"a", "A"}}, "a\r\n");
    {
        TfifaBIG big(dir / "new.big");
        ASSERT_EQ(big.CreateEmpty(), Outcome::Ok);
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Ok);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "new.big"), Archive({{"a", "A"}})));
}

// Names that flattening would change or that are unsafe on disk keep their
// exact name and bytes through an unpacked folder and a rebuild.
TEST(BigRebuild, EveryEntryRoundTripsThroughTheUnpackedFolder) {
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
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "unpacked"), platform::IoStatus::Ok);
    auto before = bigfixture::Listing(dir.path());

    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.ExtractAll(dir / "unpacked", true, false), Outcome::Ok);
        EXPECT_EQ(warnings.Count(), 0);
        EXPECT_EQ(bigfixture::Listing(dir.path()), before);  // nothing beside the folder
        EXPECT_EQ(big.BuildFromList(dir / "unpacked/*.*"), Outcome::Ok);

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

TEST(BigFolderNaming, FileNamesAndListLines) {
    struct Row {
        std::string name, file, line;
    } rows[] = {
        {"data/a.fsh", "data!a.fsh", "data!a.fsh"},
        {"Data/A.fsh", "~1", "~1:Data/A.fsh"},  // same file name as row 0 on a Windows disk
        {"a!b", "~2", "~2:a!b"},
        {"x\\y", "~3", "~3:x\\y"},
        {"", "~4", "~4:"},
        {"~list", "~5", "~5:~list"},
        {"con.txt", "~6", "~6:con.txt"},
        {"end.", "~7", "~7:end."},
        {"t\r\nx%", "~8", "~8:t%0D%0Ax%25"},
        {"caf\xe9", "~9", "~9:caf%E9"},
        {"conx.txt", "conx.txt", "conx.txt"},
        {"../up", "~11", "~11:../up"},   // no file name starting with ".."
        {"..x", "~12", "~12:..x"},
        {"a/../b", "a!..!b", "a!..!b"},
        {".hidden", ".hidden", ".hidden"},
        {"what?.txt", "~15", "~15:what?.txt"},  // a name Windows refuses keeps its own bytes
        {"a<b>|\"c\"*", "~16", "~16:a<b>|\"c\"*"},
    };
    TFolderNaming naming;
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::string line;
        TFolderItem item = naming.Next(rows[i].name, static_cast<int32_t>(i), line);
        EXPECT_EQ(item.fileName, rows[i].file) << i;
        EXPECT_EQ(line, rows[i].line) << i;
        TFolderItem back = ParseListLine(line);
        EXPECT_EQ(back.fileName, rows[i].file) << i;
        EXPECT_EQ(back.entryName, rows[i].name) << i;
    }
    // Lines that only look numbered are plain names.
    for (std::string line : {"~12", "~x:abc", "~:abc", "~1:bad%4", "~1:bad%zz"}) {
        TFolderItem item = ParseListLine(line);
        EXPECT_EQ(item.fileName, line);
    }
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
    MakeFolder(dir, {{"one", big1}, {"two", big2}, {"three", "3"}}, "one\r\ntwo\r\nthree\r\n");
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
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Ok);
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
                EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Failed);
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

TEST(BigRebuildFailure, AListedFileThatCannotBeRead) {
    TempDir dir;
    std::string original = Archive({{"a", "old"}});
    MakeFolder(dir, {{"one", Bytes(1000, 1)}, {"two", "2"}}, "one\r\ntwo\r\n");
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    // Another process holds "two" open without sharing.
    platform::File holder = platform::File::Open(dir / "in/two", platform::File::Mode::ReadWrite);
    ASSERT_TRUE(holder.IsOpen());
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
        EXPECT_EQ(big.IndexOf("a"), 0);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
    EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
}

TEST(BigRebuildFailure, MissingListAndUnwritableFolder) {
    TempDir dir;
    std::string original = Archive({{"a", "old"}});
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", original));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "in"), platform::IoStatus::Ok);
    {
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        WarningCounter warnings;
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
        // The new file cannot be made.
        ASSERT_TRUE(WriteFileBytes(dir / "in/~list", ""));
        platform::faults::Scope faults;
        platform::faults::FailNth(platform::FaultPoint::Create, 1);
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 2);
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST(BigCompressed, ARebuiltCompressedArchiveIsCompressedAgain) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", Archive({{"a", "old old old"}})));
    CompressFile(dir / "c.big");
    ASSERT_TRUE(IsCompressedFile(dir / "c.big"));
    MakeFolder(dir, {{"b", "new new new new"}}, "b\r\n");
    {
        TfifaBIG big(dir / "c.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Ok);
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
    MakeFolder(dir, {{"small", "s"}}, "small\r\nhuge\r\n");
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
        EXPECT_EQ(big.BuildFromList(dir / "in/*.*"), Outcome::Failed);
        EXPECT_EQ(warnings.Count(), 1);
        EXPECT_FALSE(platform::FileExists(dir / "x.big~new"));
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), original));
    platform::DeleteFileAt(dir / "in/huge");
}
