// The listings an operation keeps while it creates many files: answers stay
// those of a fresh read of the disk whatever changes the folder, and a
// folder is read once for the many files the operation itself makes there.
// (POSIX build only: the Windows body keeps nothing.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/FolderListings.h"
#include "platform/posix/FolderListingsBody.h"

using platform::FolderListings;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path, const std::string& data = "x") { std::ofstream(path, std::ios::binary) << data; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> Find(FolderListings& listings, const std::string& dir, const std::string& name) {
    return listings.body().FindNoCase(dir, name).name;
}

size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// One change made straight on the host (as another process would), then
// lookups and their answers (no value: no entry of that name in any case).
struct TChangeRow {
    const char* change;
    std::function<void(const std::string& dir)> make;
    std::vector<std::pair<std::string, std::optional<std::string>>> lookups;
};

}  // namespace

TEST(FolderListings, ChangesMadeByOthersAreSeenAndCostOneReadEach) {
    TempDir dir;
    const std::string d = dir.path();
    Touch(d + "/Kit.fsh");
    FolderListings listings;
    ASSERT_EQ(Find(listings, d, "KIT.FSH"), "Kit.fsh");
    ASSERT_EQ(Find(listings, d, "kit.fsh"), "Kit.fsh");
    ASSERT_EQ(listings.FolderReads(), 1u);

    const std::vector<TChangeRow> rows = {
        {"a new file", [](const std::string& d) { Touch(d + "/NEW.big"); },
         {{"new.BIG", "NEW.big"}, {"new", std::nullopt}}},
        // Byte order: "KIT.fsh" < "Kit.fsh" < "kit.FSH".
        {"a case variant after the first", [](const std::string& d) { Touch(d + "/kit.FSH"); },
         {{"kit.fsh", "Kit.fsh"}}},
        {"a case variant before the first", [](const std::string& d) { Touch(d + "/KIT.fsh"); },
         {{"kit.fsh", "KIT.fsh"}}},
        {"the first variant removed", [](const std::string& d) { fs::remove(d + "/KIT.fsh"); },
         {{"kit.fsh", "Kit.fsh"}}},
        {"another variant removed", [](const std::string& d) { fs::remove(d + "/Kit.fsh"); },
         {{"KIT.FSH", "kit.FSH"}}},
        {"the last variant renamed", [](const std::string& d) { fs::rename(d + "/kit.FSH", d + "/Moved.fsh"); },
         {{"kit.fsh", std::nullopt}, {"moved.FSH", "Moved.fsh"}}},
        {"a folder made", [](const std::string& d) { fs::create_directory(d + "/Sub"); }, {{"SUB", "Sub"}}},
        {"a folder renamed", [](const std::string& d) { fs::rename(d + "/Sub", d + "/Other"); },
         {{"sub", std::nullopt}, {"other", "Other"}}},
        {"a folder removed", [](const std::string& d) { fs::remove(d + "/Other"); }, {{"other", std::nullopt}}},
        {"a file removed", [](const std::string& d) { fs::remove(d + "/NEW.big"); }, {{"new.big", std::nullopt}}},
    };
    for (const TChangeRow& row : rows) {
        row.make(d);
        for (const auto& [name, expected] : row.lookups) {
            EXPECT_EQ(Find(listings, d, name), expected) << row.change << ": " << name;
            EXPECT_EQ(platform::posix::FindNoCaseFresh(d, name), expected) << row.change << ": " << name;
        }
    }
    // Each change is seen by one new read of the folder, the lookups after it come from the listing.
    EXPECT_EQ(listings.FolderReads(), 1u + rows.size());
}

TEST(FolderListings, APathThatLeadsToAnotherFolderIsAnsweredForThatFolder) {
    TempDir dir;
    const std::string d = dir.path();
    fs::create_directories(d + "/one");
    fs::create_directories(d + "/two");
    Touch(d + "/one/First.txt");
    Touch(d + "/two/Second.txt");
    fs::create_directory_symlink("one", d + "/link");
    FolderListings listings;
    EXPECT_EQ(Find(listings, d + "/link", "first.txt"), "First.txt");
    EXPECT_EQ(Find(listings, d + "/one", "FIRST.TXT"), "First.txt");

    // The link aimed at another folder.
    fs::remove(d + "/link");
    fs::create_directory_symlink("two", d + "/link");
    EXPECT_EQ(Find(listings, d + "/link", "first.txt"), std::nullopt);
    EXPECT_EQ(Find(listings, d + "/link", "second.txt"), "Second.txt");

    // The folder moved away and another one made under its name.
    fs::rename(d + "/one", d + "/old");
    fs::create_directory(d + "/one");
    Touch(d + "/one/Third.txt");
    EXPECT_EQ(Find(listings, d + "/one", "first.txt"), std::nullopt);
    EXPECT_EQ(Find(listings, d + "/one", "third.txt"), "Third.txt");
    EXPECT_EQ(Find(listings, d + "/old", "first.txt"), "First.txt");

    // The folder removed: nothing to read.
    fs::remove_all(d + "/one");
    EXPECT_EQ(Find(listings, d + "/one", "third.txt"), std::nullopt);
}

TEST(FolderListings, FoldersBeyondTheLimitAreDroppedAndReadAgain) {
    TempDir dir;
    const std::string d = dir.path();
    for (const char* sub : {"/a", "/b", "/c"}) fs::create_directory(d + sub);
    FolderListings listings(2);
    for (int round = 0; round < 3; ++round) {
        for (const char* sub : {"/a", "/b", "/c"}) {
            const std::string name = "File" + std::to_string(round) + ".txt";
            Touch(d + sub + "/" + name);
            EXPECT_EQ(Find(listings, d + sub, "FILE" + std::to_string(round) + ".TXT"), name) << sub;
            if (round > 0) {
                EXPECT_EQ(Find(listings, d + sub, "file0.txt"), "File0.txt") << sub;
            }
        }
    }
    // Each lookup round-robin over three folders with room for two reads its folder again.
    EXPECT_EQ(listings.FolderReads(), 9u);
}

// Through the platform: creating many new files in one folder reads it once.
TEST(FolderListings, NewFilesMadeThroughThePlatformReadTheirFolderOnce) {
    TempDir dir;
    FolderListings listings;
    for (int i = 0; i < 2000; ++i) {
        platform::File f = platform::File::Open(dir.path() + "\\data!File" + std::to_string(i) + ".fsh",
                                                platform::File::Mode::CreateTruncate, nullptr, &listings);
        ASSERT_TRUE(f.IsOpen()) << i;
    }
    EXPECT_EQ(listings.FolderReads(), 1u);
    // A name differing only in case opens the file made first, from the listing.
    platform::File again = platform::File::Open(dir.path() + "\\DATA!FILE1999.FSH",
                                                platform::File::Mode::CreateTruncate, nullptr, &listings);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_TRUE(again.Write("new"));
    again.Close();
    EXPECT_EQ(listings.FolderReads(), 1u);
    EXPECT_EQ(EntriesIn(dir.path()), 2000u);
    EXPECT_EQ(Slurp(dir.path() + "/data!File1999.fsh"), "new");
}

// A kept answer never makes the platform create a second file beside one
// that another process made meanwhile, nor write to a name it removed.
TEST(FolderListings, FilesMadeOrRemovedByOthersAreWrittenAsAFreshLookupWould) {
    struct Row {
        const char* change;
        std::function<void(const std::string& dir)> make;
        const char* opened;  // the name Open is given
        const char* written; // the entry that must hold what was written
        size_t entries;      // entries in the folder afterwards
    };
    const std::vector<Row> rows = {
        {"a case variant of a name the listing says is absent", [](const std::string& d) { Touch(d + "/theirs.TXT", "theirs"); },
         "THEIRS.txt", "theirs.TXT", 2},
        {"the variant the listing found removed, another made",
         [](const std::string& d) {
             fs::remove(d + "/Mine.txt");
             Touch(d + "/MINE.TXT", "theirs");
         },
         "mine.txt", "MINE.TXT", 1},
    };
    // Both ways of making a file through the platform: an open, and a copy.
    struct Writer {
        const char* how;
        std::function<bool(const std::string& path, FolderListings& listings)> write;
    };
    TempDir sources;
    Touch(sources.path() + "/ours", "ours");
    const std::vector<Writer> writers = {
        {"opened", [](const std::string& path, FolderListings& listings) {
             platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate, nullptr, &listings);
             return f.IsOpen() && f.Write("ours");
         }},
        {"copied", [&](const std::string& path, FolderListings& listings) {
             return platform::CopyFileReplace(sources.path() + "/ours", path, &listings) == platform::IoStatus::Ok;
         }},
    };
    for (const Writer& writer : writers) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(writer.how) + ": " + row.change);
            TempDir dir;
            const std::string d = dir.path();
            Touch(d + "/Mine.txt", "mine");
            FolderListings listings;
            ASSERT_TRUE(writer.write(d + "\\first.txt", listings));
            fs::remove(d + "/first.txt");
            row.make(d);
            ASSERT_TRUE(writer.write(d + "\\" + row.opened, listings));
            EXPECT_EQ(Slurp(d + "/" + row.written), "ours");
            EXPECT_EQ(EntriesIn(d), row.entries);
            EXPECT_EQ(listings.FolderReads(), 2u);
        }
    }
}
