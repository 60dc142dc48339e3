// How the POSIX stand-in resolves Windows paths on a real tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace fs = std::filesystem;

// Builds a prefix with drive_c/Games/FIFA 2005/Data and fifa.fat, plus dosdevices/c: linking to
// drive_c. WINEPREFIX points at it for each test and is restored afterwards. Windows hosts skip
// the suite.
class PosixPath : public testing::Test {
protected:
    void SetUp() override {
        if (platform::HostIsWindows()) GTEST_SKIP() << "the Wine path stand-in is POSIX only";
        fs::create_directories(dir.path() + "/prefix/drive_c/Games/FIFA 2005/Data");
        fs::create_directories(dir.path() + "/prefix/dosdevices");
        // The link target is relative, resolved from inside dosdevices.
        fs::create_directory_symlink("../drive_c", dir.path() + "/prefix/dosdevices/c:");
        ASSERT_TRUE(WriteFileBytes(dir.path() + "/prefix/drive_c/Games/FIFA 2005/fifa.fat", "FAT"));
        oldPrefix = platform::GetEnv("WINEPREFIX");
        // The value ends in a slash, so resolution must cope with a trailing separator.
        platform::SetEnv("WINEPREFIX", dir.path() + "/prefix/");
    }
    void TearDown() override {
        // TearDown runs even after a skip in SetUp. The guard keeps a skipped run from setting
        // WINEPREFIX to the empty oldPrefix.
        if (!platform::HostIsWindows()) platform::SetEnv("WINEPREFIX", oldPrefix);
    }
    TempDir dir;
    std::string oldPrefix;
};

TEST_F(PosixPath, DriveLettersGoThroughDosdevices) {
    EXPECT_TRUE(platform::FileExists("C:\\Games\\FIFA 2005\\fifa.fat"));
    EXPECT_EQ(ReadFileBytes("c:\\games\\fifa 2005\\FIFA.FAT"), "FAT");
    EXPECT_TRUE(platform::FileExists("c:/GAMES/fifa 2005\\fifa.fat"));
    EXPECT_TRUE(platform::DirectoryExists("C:\\games\\fifa 2005\\data\\"));
    // "x\.." cancels even though x does not exist, and the dots and spaces after "fifa.fat" are
    // dropped.
    EXPECT_TRUE(platform::FileExists("C:\\Games\\.\\x\\..\\FIFA 2005\\fifa.fat. ."));
}

TEST_F(PosixPath, ADriveWithoutALinkDoesNotExist) {
    // Q: has no link under dosdevices, so lookups fail and a create reports NotFound.
    EXPECT_FALSE(platform::FileExists("Q:\\Games\\FIFA 2005\\fifa.fat"));
    platform::IoStatus s = platform::IoStatus::Ok;
    EXPECT_FALSE(platform::File::Open("Q:\\new.txt", platform::File::Mode::CreateTruncate, &s).IsOpen());
    EXPECT_EQ(s, platform::IoStatus::NotFound);
}

TEST_F(PosixPath, NewFilesKeepTheirSpellingUnderAMixedCaseFolder) {
    // Existing folders resolve to their real spelling while the new last component keeps the
    // spelling given. The file lands in "Data", and the new folder is "Saves" under "FIFA 2005".
    ASSERT_TRUE(WriteFileBytes("c:\\games\\fifa 2005\\data\\NewFile.BIG", "new"));
    EXPECT_TRUE(fs::exists(dir.path() + "/prefix/drive_c/Games/FIFA 2005/Data/NewFile.BIG"));
    EXPECT_EQ(platform::CreateDirectoryLevel("C:\\GAMES\\Fifa 2005\\Saves"), platform::IoStatus::Ok);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/prefix/drive_c/Games/FIFA 2005/Saves"));
    // A missing folder on the way is not created.
    EXPECT_FALSE(WriteFileBytes("c:\\games\\nothere\\x.txt", "x"));
}

// An exact spelling wins. Otherwise the first name in byte order wins: "KIT.fsh" < "Kit.fsh" <
// "kit.fsh", so "kIT.fsh" reads "upper".
TEST_F(PosixPath, ExactSpellingWinsThenFirstInByteOrder) {
    std::string data = dir.path() + "/prefix/drive_c/Games/FIFA 2005/Data";
    // Made directly on the host: through the platform they would be one file.
    for (auto [name, text] : {std::pair{"/kit.fsh", "lower"}, {"/KIT.fsh", "upper"}, {"/Kit.fsh", "mixed"}})
        std::ofstream(data + name, std::ios::binary) << text;
    EXPECT_EQ(ReadFileBytes("C:\\Games\\FIFA 2005\\Data\\kit.fsh"), "lower");
    EXPECT_EQ(ReadFileBytes("C:\\Games\\FIFA 2005\\Data\\Kit.fsh"), "mixed");
    EXPECT_EQ(ReadFileBytes("C:\\Games\\FIFA 2005\\Data\\kIT.fsh"), "upper");
}

// Host paths resolve too, with the same case-blind matching. Outside a mask, "*" is a plain
// character, not a wildcard.
TEST_F(PosixPath, UnixAndRelativePathsStillWork) {
    std::string host = dir.path() + "/prefix/drive_c/Games/FIFA 2005/fifa.fat";
    EXPECT_TRUE(platform::FileExists(host));
    std::string upper = host;
    upper.replace(upper.find("FIFA 2005"), 9, "fifa 2005");
    EXPECT_TRUE(platform::FileExists(upper));
    EXPECT_FALSE(platform::FileExists(dir.path() + "/prefix/drive_c/Games/FIFA*/fifa.fat"));
}

// "c:" with no separator is taken as the drive's root, so each mask finds Root.fsh but not
// Games/inner.fsh. MaskFolderPrefix gives the folder part to join with a found name.
// "c:games\*.fsh" is relative to that root.
TEST_F(PosixPath, ADriveRelativeMaskSearchesTheRootOfItsDrive) {
    ASSERT_TRUE(WriteFileBytes(dir.path() + "/prefix/drive_c/Root.fsh", "root"));
    ASSERT_TRUE(WriteFileBytes(dir.path() + "/prefix/drive_c/Games/inner.fsh", "inner"));
    for (const char* mask : {"c:*.fsh", "C:\\*.FSH", "c:/r*"}) {
        const std::vector<platform::FoundFile> found = platform::FindFiles(mask);
        ASSERT_EQ(found.size(), 1u) << mask;
        EXPECT_EQ(found[0].name, "Root.fsh") << mask;
        EXPECT_EQ(ReadFileBytes(platform::MaskFolderPrefix(mask) + found[0].name), "root") << mask;
    }
    const std::vector<platform::FoundFile> inner = platform::FindFiles("c:games\\*.fsh");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(ReadFileBytes(platform::MaskFolderPrefix("c:games\\*.fsh") + inner[0].name), "inner");
}

// A link is taken for what it points to, by the look-ups and by a mask's
// listing alike; a link that points nowhere is neither file nor folder.
TEST_F(PosixPath, LinksAreWhatTheyPointTo) {
    const std::string d = dir.path() + "/links";
    fs::create_directories(d + "/folder");
    ASSERT_TRUE(WriteFileBytes(d + "/file", "bytes"));
    fs::create_directory_symlink("folder", d + "/toFolder");
    fs::create_symlink("file", d + "/toFile");
    fs::create_symlink("nothing", d + "/dangling");
    struct Case {
        const char* name;
        bool file;
        bool folder;
    };
    const Case cases[] = {{"file", true, false},   {"folder", false, true}, {"toFile", true, false},
                          {"toFolder", false, true}, {"dangling", false, false}};
    const std::vector<platform::FoundFile> found = platform::FindFiles(d + "/*");
    // The dangling link is listed too, so all five names appear.
    ASSERT_EQ(found.size(), std::size(cases));
    for (const Case& c : cases) {
        // Each name is also tried with its folder part in upper case, so links are resolved under
        // a case-blind lookup as well.
        for (const std::string& spelled : {d + "/" + c.name, platform::UpperAZ(d + "/") + c.name}) {
            EXPECT_EQ(platform::FileExists(spelled), c.file) << spelled;
            EXPECT_EQ(platform::DirectoryExists(spelled), c.folder) << spelled;
            // FileIdOf has a value exactly when the name resolves to a file or a folder.
            EXPECT_EQ(platform::FileIdOf(spelled).has_value(), c.file || c.folder) << spelled;
            platform::File opened = platform::File::Open(spelled, platform::File::Mode::Read);
            EXPECT_EQ(opened.IsOpen(), c.file) << spelled;
        }
        auto listed = std::find_if(found.begin(), found.end(),
                                   [&](const platform::FoundFile& f) { return f.name == c.name; });
        ASSERT_NE(listed, found.end()) << c.name;
        EXPECT_EQ(listed->isDirectory, c.folder) << c.name;
    }
}

// The rows run in order, each building on the state the previous rows left. Changes made straight
// on the host must show up as surely as those made through the platform.
TEST_F(PosixPath, LookupsSeeEveryChangeToAFolderWhoeverMadeIt) {
    const std::string data = dir.path() + "/prefix/drive_c/Games/FIFA 2005/Data";
    const std::string win = "c:\\games\\fifa 2005\\data\\";
    struct Row {
        const char* change;
        std::function<void()> make;
        std::string winName;
        const char* hostName;  // nullptr: no file or folder of that name in any case
    };
    const std::vector<Row> rows = {
        {"nothing yet", [] {}, "kit.fsh", nullptr},
        {"a file made on the host", [&] { std::ofstream(data + "/Kit.FSH") << "k"; }, "KIT.fsh", "Kit.FSH"},
        {"the file removed on the host", [&] { fs::remove(data + "/Kit.FSH"); }, "kit.fsh", nullptr},
        {"a file made through the platform", [&] { WriteFileBytes(win + "Player.BH", "p"); }, "player.bh",
         "Player.BH"},
        {"the file renamed through the platform",
         [&] { EXPECT_EQ(platform::RenameReplace(win + "PLAYER.bh", win + "Team.bh"), platform::IoStatus::Ok); },
         "player.bh", nullptr},
        {"the file under its new name", [] {}, "TEAM.BH", "Team.bh"},
        {"the file deleted through the platform",
         [&] { EXPECT_EQ(platform::DeleteFileAt(win + "team.BH"), platform::IoStatus::Ok); }, "team.bh", nullptr},
        {"a folder made through the platform",
         [&] { EXPECT_EQ(platform::CreateDirectoryLevel(win + "Saves"), platform::IoStatus::Ok); }, "SAVES", "Saves"},
        {"the folder removed through the platform",
         [&] { EXPECT_EQ(platform::RemoveEmptyDirectory(win + "saves"), platform::IoStatus::Ok); }, "saves", nullptr},
        {"a folder and a file in it made on the host",
         [&] {
             fs::create_directory(data + "/Kits");
             std::ofstream(data + "/Kits/Home.fsh") << "h";
         },
         "kits\\HOME.fsh", "Kits/Home.fsh"},
        {"the folder renamed on the host", [&] { fs::rename(data + "/Kits", data + "/Old"); }, "kits\\home.fsh",
         nullptr},
        {"the folder under its new name", [] {}, "OLD\\home.FSH", "Old/Home.fsh"},
    };
    for (const Row& row : rows) {
        row.make();
        const std::string path = win + row.winName;
        if (row.hostName) {
            // Comparing with the exact host name shows which entry the Windows spelling resolved
            // to.
            EXPECT_TRUE(platform::SameFile(path, data + "/" + row.hostName)) << row.change;
        } else {
            EXPECT_FALSE(platform::FileExists(path)) << row.change;
            EXPECT_FALSE(platform::DirectoryExists(path)) << row.change;
        }
    }
}
