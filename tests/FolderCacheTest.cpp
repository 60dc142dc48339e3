// The POSIX body's case-insensitive lookups keep folder listings: answers
// stay those of a fresh read of the disk whatever changes the folder, and a
// folder is read once for many lookups. (POSIX build only.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/posix/FolderCache.h"

using platform::posix::FolderCache;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Where the kernel's change notification cannot be had (no inotify, or no
// instance left for this user), every lookup reads its folder: what counts
// reads cannot be tested there, and says so instead of passing.
constexpr const char* kNoListings = "this host keeps no folder listings (no inotify instance could be made)";

// One change made straight on the host, then lookups and their answers
// (no value: no entry of that name in any case).
struct TChangeRow {
    const char* change;
    std::function<void(const std::string& dir)> make;
    std::vector<std::pair<std::string, std::optional<std::string>>> lookups;
};

}  // namespace

TEST(FolderCache, ChangesMadeAfterAListingAreSeenWithoutReadingAgain) {
    TempDir dir;
    const std::string d = dir.path();
    Touch(d + "/Kit.fsh");
    FolderCache cache;
    ASSERT_EQ(cache.FindNoCase(d, "KIT.FSH"), "Kit.fsh");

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
        for (const auto& [name, expected] : row.lookups) EXPECT_EQ(cache.FindNoCase(d, name), expected) << row.change;
    }
    // The answers above hold on any host; that the folder was read once needs kept listings.
    if (!cache.KeepsListings()) GTEST_SKIP() << "answers checked; the single read not: " << kNoListings;
    EXPECT_EQ(cache.FolderReads(), 1u);
}

TEST(FolderCache, APathThatLeadsToAnotherFolderIsAnsweredForThatFolder) {
    TempDir dir;
    const std::string d = dir.path();
    fs::create_directories(d + "/one");
    fs::create_directories(d + "/two");
    Touch(d + "/one/First.txt");
    Touch(d + "/two/Second.txt");
    fs::create_directory_symlink("one", d + "/link");
    FolderCache cache;
    EXPECT_EQ(cache.FindNoCase(d + "/link", "first.txt"), "First.txt");
    EXPECT_EQ(cache.FindNoCase(d + "/one", "FIRST.TXT"), "First.txt");

    // The link aimed at another folder.
    fs::remove(d + "/link");
    fs::create_directory_symlink("two", d + "/link");
    EXPECT_EQ(cache.FindNoCase(d + "/link", "first.txt"), std::nullopt);
    EXPECT_EQ(cache.FindNoCase(d + "/link", "second.txt"), "Second.txt");

    // The folder moved away and another one made under its name.
    fs::rename(d + "/one", d + "/old");
    fs::create_directory(d + "/one");
    Touch(d + "/one/Third.txt");
    EXPECT_EQ(cache.FindNoCase(d + "/one", "first.txt"), std::nullopt);
    EXPECT_EQ(cache.FindNoCase(d + "/one", "third.txt"), "Third.txt");
    EXPECT_EQ(cache.FindNoCase(d + "/old", "first.txt"), "First.txt");

    // The folder removed: nothing to read.
    fs::remove_all(d + "/one");
    EXPECT_EQ(cache.FindNoCase(d + "/one", "third.txt"), std::nullopt);
}

TEST(FolderCache, FoldersBeyondTheLimitAreDroppedAndReadAgain) {
    TempDir dir;
    const std::string d = dir.path();
    for (const char* sub : {"/a", "/b", "/c"}) fs::create_directory(d + sub);
    FolderCache cache(2);
    for (int round = 0; round < 3; ++round) {
        for (const char* sub : {"/a", "/b", "/c"}) {
            const std::string name = "File" + std::to_string(round) + ".txt";
            Touch(d + sub + "/" + name);
            EXPECT_EQ(cache.FindNoCase(d + sub, "FILE" + std::to_string(round) + ".TXT"), name) << sub;
            if (round > 0) {
                EXPECT_EQ(cache.FindNoCase(d + sub, "file0.txt"), "File0.txt") << sub;
            }
        }
    }
    // Each lookup round-robin over three folders with room for two reads its folder again.
    if (!cache.KeepsListings()) GTEST_SKIP() << "answers checked; the reads of each folder not: " << kNoListings;
    EXPECT_EQ(cache.FolderReads(), 9u);
}

TEST(FolderCache, LostChangeReportsMakeTheFolderReadAgain) {
    FolderCache cache;
    if (!cache.KeepsListings()) GTEST_SKIP() << kNoListings;
    // More changes than the kernel queues for one reader.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued > 100000) GTEST_SKIP() << "the change queue holds " << queued << " reports, too many to overflow here";
    TempDir dir;
    const std::string d = dir.path();
    EXPECT_EQ(cache.FindNoCase(d, "f0"), std::nullopt);
    for (int i = 0; i <= queued; ++i) Touch(d + "/F" + std::to_string(i));
    fs::remove(d + "/F0");
    EXPECT_EQ(cache.FindNoCase(d, "f0"), std::nullopt);
    EXPECT_EQ(cache.FindNoCase(d, "f" + std::to_string(queued)), "F" + std::to_string(queued));
    EXPECT_EQ(cache.FolderReads(), 2u);
}

// Through the platform: creating many new files in one folder reads it once.
TEST(FolderCache, NewFilesMadeThroughThePlatformReadTheirFolderOnce) {
    FolderCache& cache = platform::posix::ProcessFolderCache();
    if (!cache.KeepsListings()) GTEST_SKIP() << kNoListings;
    TempDir dir;
    const uint64_t before = cache.FolderReads();
    for (int i = 0; i < 2000; ++i) {
        platform::File f = platform::File::Open(dir.path() + "\\data!File" + std::to_string(i) + ".fsh",
                                                platform::File::Mode::CreateTruncate);
        ASSERT_TRUE(f.IsOpen()) << i;
    }
    EXPECT_EQ(cache.FolderReads() - before, 1u);
    // A name differing only in case opens the file made first.
    EXPECT_TRUE(platform::FileExists(dir.path() + "\\DATA!FILE1999.FSH"));
    EXPECT_EQ(cache.FolderReads() - before, 1u);
}
