// Archives in the layouts other tools write (BIG4, data packed without
// alignment, directories unsorted by offset, "\" between levels, capitals,
// names that differ only in letter case, entries of size 0): the pieces that
// read, name and rebuild them.
#include <gtest/gtest.h>

#include <functional>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "big/fifaBIGnaming.h"
#include "engine/KVXunpacked.h"
#include "index/fifaBH.h"
#include "platform/Files.h"

using bigfixture::BE32;
using bigfixture::Foreign;
using bigfixture::ForeignArchive;
using bigfixture::SameBytes;
using bigfixture::WarningCounter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

std::vector<std::string> NamesOf(const std::vector<TBuildItem>& items) {
    std::vector<std::string> out;
    for (const TBuildItem& item : items) out.push_back(item.name);
    return out;
}

}  // namespace

// Every layout opens with its names, sizes and bytes as they lie.
TEST(BigOtherTools, EveryLayoutOpens) {
    const std::vector<bigfixture::Entry> entries = {
        {"Art\\Image.TGA", "image bytes"}, {"data/test.ini", "ini"}, {"empty.txt", ""}, {"UPPER.DAT", "up"}};
    struct Row {
        const char* what;
        Foreign how;
    } rows[] = {
        {"BIG4, packed, empty entry at the end", {}},
        {"BIGF, 4-byte alignment, no footer", {"BIGF", "", 4, {}, true}},
        {"data in reverse order", {"BIG4", std::string("L225\0\0\0\0", 8), 1, {3, 2, 1, 0}, true}},
        {"empty entry inside the data", {"BIG4", "", 1, {1, 0, 2, 3}, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string bytes = ForeignArchive(entries, row.how);
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", bytes));
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(TBigAccess::Read), TBigOpen::Ok);
        EXPECT_EQ(std::string(big.magic.data(), 4), row.how.magic);
        ASSERT_EQ(big.files.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(big.files[i].name, entries[i].name);
            std::vector<uint8_t> data;
            ASSERT_EQ(big.ReadEntry(static_cast<int32_t>(i), data), Outcome::Ok);
            EXPECT_EQ(std::string(data.begin(), data.end()), entries[i].data) << i;
        }
    }
}

// Offsets and sizes are unsigned 32-bit numbers: directory entries and .bh
// records past 2 GiB keep their values.
TEST(BigOtherTools, OffsetsAndSizesAreUnsigned) {
    const uint32_t far = 0x90000000u;
    const std::string name = "far.bin";
    const std::string head = "BIGF" + bigfixture::LE32(far + 4) + BE32(1) + BE32(16 + 9 + 7) + BE32(far) + BE32(4) +
                             name + '\0';
    TempDir dir;
    ASSERT_TRUE(bigfixture::WriteSparse(dir / "x.big", {{0, head}, {far, "data"}}, int64_t{far} + 4));
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(TBigAccess::Read), TBigOpen::Ok);
    ASSERT_EQ(big.files.size(), 1u);
    EXPECT_EQ(big.files[0].offset, far);
    EXPECT_EQ(big.files[0].size, 4u);
    EXPECT_EQ(big.archiveSize, far + 4);
    std::vector<uint8_t> data;
    ASSERT_EQ(big.ReadEntry(0, data), Outcome::Ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), "data");
    // The .bh record of that entry.
    EXPECT_EQ(BhFileBytes(BhRecordsOf(big.files)).substr(16), BE32(far) + BE32(4));
}

// Extraction names: "\" separates levels like "/" and becomes "!"; what
// could leave the target folder stays refused.
TEST(BigOtherTools, NamesSafeToExtract) {
    struct Row {
        std::string name;
        bool unsafe;
        std::string flat;
    } rows[] = {
        {"data\\kits\\Home.fsh", false, "data!kits!Home.fsh"},
        {"Data/Kits\\home.fsh", false, "Data!Kits!home.fsh"},
        {"\\lead.txt", false, "!lead.txt"},  // a leading separator becomes a leading "!"
        {"/lead.txt", false, "!lead.txt"},
        {"\\\\server\\share\\x", false, "!!server!share!x"},
        {"a\\", false, "a!"},
        {"..\\up.txt", true, ""},
        {"a\\..\\..\\b", true, ""},
        {"a/..\\b", true, ""},
        {"..", true, ""},
        {"c:\\evil.txt", true, ""},
        {"C:evil.txt", true, ""},
        {"\\\\?\\C:\\x", true, ""},
        {"data\\con", false, "data!con"},
        {"con", true, ""},
        {"\\.\\", false, "!.!"},
        // What a Windows file name cannot hold becomes "_".
        {"Art\\Logo?.TGA", false, "Art!Logo_.TGA"},
        {"a<b>|c*\"d\".txt", false, "a_b__c__d_.txt"},
        {std::string("tab\tcr\rone\x01.txt"), false, "tab_cr_one_.txt"},
        {"con?", false, "con_"},
        {"??", false, "__"},
        {std::string("caf\xE9 100%.txt"), false, std::string("caf\xE9 100%.txt")},
        {". .", true, ""},
        {"", true, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsUnsafeEntryName(r.name), r.unsafe) << r.name;
        if (!r.unsafe) {
            EXPECT_EQ(FlatName(r.name), r.flat) << r.name;
        }
    }
}

// Entries that would get one file name on a Windows disk: the first keeps
// it, each later one gets "<name>~<n><extension>" that no entry has.
TEST(BigOtherTools, EntriesThatShareAFileNameGetNumberedOnes) {
    struct Row {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> files;
        std::vector<std::string> clashWith;  // empty where the entry keeps its flat name
    } rows[] = {
        {"case pair", {"Mixed.txt", "mixed.txt"}, {"Mixed.txt", "mixed~2.txt"}, {"", "Mixed.txt"}},
        {"three spellings, and an entry of the numbered name",
         {"Mixed.txt", "mixed.txt", "MIXED.TXT", "mixed~2.txt"},
         {"Mixed.txt", "mixed~3.txt", "MIXED~4.TXT", "mixed~2.txt"},
         {"", "Mixed.txt", "Mixed.txt", ""}},
        {"one name twice", {"dup", "dup"}, {"dup", "dup~2"}, {"", "dup"}},
        {"separators", {"a/b.txt", "A\\B.txt", "a!b.TXT"}, {"a!b.txt", "A!B~2.txt", "a!b~3.TXT"},
         {"", "a/b.txt", "a/b.txt"}},
        {"dot in a folder, none in the name", {"dir.d/file", "DIR.D/FILE"}, {"dir.d!file", "DIR.D!FILE~2"},
         {"", "dir.d/file"}},
        {"name starting with a dot", {".hidden", ".HIDDEN"}, {".hidden", ".HIDDEN~2"}, {"", ".hidden"}},
        {"trailing dot", {"end", "END."}, {"end", "END~2."}, {"", "end"}},
        {"no clash", {"a.txt", "b.txt", "a.txt.bak"}, {"a.txt", "b.txt", "a.txt.bak"}, {"", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<TBigEntry> entries;
        for (const std::string& n : row.names) entries.push_back({n, 0, 0});
        TDepackNaming naming(entries);
        for (size_t i = 0; i < row.names.size(); ++i) {
            std::string clash;
            EXPECT_EQ(naming.Next(row.names[i], clash), row.files[i]) << i;
            EXPECT_EQ(clash, row.clashWith[i]) << i;
        }
    }
}

// The plan of a rebuild lists every entry, those of size 0 and without
// data too, in their places; deleting or replacing one touches only it.
TEST(BigOtherTools, RebuildPlanKeepsEntriesOfSizeZero) {
    TempDir dir;
    const std::vector<bigfixture::Entry> entries = {
        {"a.txt", "aa"}, {"Empty.DAT", ""}, {"nodata", "", true}, {"b\\c.txt", "bc"}, {"zero", ""}};
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
    ASSERT_TRUE(WriteFileBytes(dir / "new", "new"));
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(TBigAccess::Read), TBigOpen::Ok);
    struct Row {
        const char* what;
        std::function<void(TUnpackedBig&)> change;
        std::vector<std::string> names;
    } rows[] = {
        {"nothing", [](TUnpackedBig&) {}, {"a.txt", "Empty.DAT", "nodata", "b\\c.txt", "zero"}},
        {"an add", [&](TUnpackedBig& f) { f.Add("new.txt", dir / "new"); },
         {"a.txt", "Empty.DAT", "nodata", "b\\c.txt", "zero", "new.txt"}},
        {"a delete", [](TUnpackedBig& f) { f.Delete("a.txt"); }, {"Empty.DAT", "nodata", "b\\c.txt", "zero"}},
        {"an empty entry deleted", [](TUnpackedBig& f) { f.Delete("Empty.DAT"); },
         {"a.txt", "nodata", "b\\c.txt", "zero"}},
        {"an empty entry replaced", [&](TUnpackedBig& f) { f.Replace("zero", dir / "new"); },
         {"a.txt", "Empty.DAT", "nodata", "b\\c.txt", "zero"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TUnpackedBig folder(big);
        row.change(folder);
        const std::vector<TBuildItem> items = folder.Items();
        EXPECT_EQ(NamesOf(items), row.names);
        for (const TBuildItem& item : items)
            if (item.name == "Empty.DAT" || item.name == "nodata") {
                EXPECT_GE(item.entry, 0);
            }
    }
}

// A rebuild keeps the archive's signature and every entry, those of size 0
// too, whatever layout the old archive had.
TEST(BigOtherTools, RebuildKeepsSignatureAndEveryEntry) {
    const std::vector<bigfixture::Entry> entries = {
        {"Z\\last.txt", "zz"}, {"Empty.DAT", ""}, {"a.txt", "aaa"}, {"nodata", "", true}, {"zero", ""}};
    struct Row {
        const char* what;
        Foreign how;
    } rows[] = {
        {"BIG4", {}},
        {"BIGF", {"BIGF", "", 4, {}, true}},
        {"BIG4, data unsorted", {"BIG4", "", 1, {2, 0, 1, 3, 4}, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries, row.how)));
        {
            TfifaBIG big(dir / "x.big");
            ASSERT_EQ(big.Open(), TBigOpen::Ok);
            TUnpackedBig folder(big);
            WarningCounter warnings;
            ASSERT_EQ(big.BuildFrom(folder.Items()), Outcome::Ok);
            EXPECT_EQ(warnings.Count(), 0);
        }
        // The layout this program writes, under the old signature; the entry
        // without data is one of size 0 now.
        std::vector<bigfixture::Entry> expected = entries;
        expected[3].noData = false;
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), bigfixture::Archive(expected, row.how.magic)));
    }
}
