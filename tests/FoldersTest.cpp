// Whole-folder services: which folders may be deleted or emptied, where one
// folder lies relative to another, and emptying a folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Each row pairs a folder text with the reason UnsafeFolderReason must give, and an empty reason
// means the folder is accepted. ".." is resolved on the text before judging: "a\\.." comes back to
// the current folder, "a\\b\\.." ends at "a" and is accepted, and "C:/.." stays at the drive root.
TEST(Folders, UnsafeFolderReasonTable) {
    const char* const none = "no folder is named";
    const char* const root = "it is the root of a drive or of the file system";
    const char* const current = "it is the current folder or one above it";
    struct Row {
        const char* folder;
        const char* reason;
    };
    // A drive letter alone ("c:") counts as the current folder, while "c:x" names a folder below
    // it and is accepted, as is a trailing separator on "/tmp/a/".
    const Row rows[] = {
        {"", none},       {" \t", none},       {"c:", current},      {".", current},   {"..", current},
        {"a\\..", current}, {".\\.", current}, {"\\", root},          {"/", root},      {"c:\\", root},
        {"C:/..", root},  {"\\\\", root},      {"x", ""},             {"c:x", ""},      {"c:\\games", ""},
        {"/tmp/a/", ""},  {"a\\b\\..", ""},
    };
    // Quoting the folder in the failure message keeps the empty and whitespace-only rows visible.
    for (const Row& r : rows) EXPECT_EQ(platform::UnsafeFolderReason(r.folder), r.reason) << "'" << r.folder << "'";
}

// Rows show that case is ignored, "." and ".." are resolved, and a trailing separator on the
// folder changes nothing. "FIFA 2005 old" is not inside "fifa 2005" because whole parts are
// compared, not prefixes, and a different drive is never inside.
TEST(Folders, SameOrInsideComparesWholePartsWithoutRegardToCase) {
    struct Row {
        const char* path;
        const char* folder;
        bool inside;
    };
    // Paths that do not exist: only their text decides.
    const Row rows[] = {
        {"C:\\Docs\\FIFA 2005", "c:\\docs\\fifa 2005", true},
        {"C:\\Docs\\FIFA 2005\\Backup", "c:\\docs\\fifa 2005\\", true},
        {"c:/docs/./fifa 2005/a/../b", "C:\\DOCS\\FIFA 2005", true},
        {"C:\\Docs\\FIFA 2005 old", "c:\\docs\\fifa 2005", false},
        {"C:\\Docs", "c:\\docs\\fifa 2005", false},
        {"D:\\Docs\\FIFA 2005\\x", "c:\\docs\\fifa 2005", false},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::SameOrInside(r.path, r.folder), r.inside) << r.path << " in " << r.folder;
}

// ClearFolder is given a trailing backslash, and it must still find the folder.
TEST(Folders, ClearFolderDeletesTheFilesAndKeepsTheSubfolders) {
    TempDir dir;
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "backup"), platform::IoStatus::Ok);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "backup/sub"), platform::IoStatus::Ok);
    for (const char* name : {"backup/a.fsh", "backup/noext", "backup/locked.big", "backup/sub/deep"})
        ASSERT_TRUE(WriteFileBytes(dir / name, name));
    // A read-only file is still expected to be deleted by ClearFolder.
    ASSERT_EQ(platform::SetReadOnly(dir / "backup/locked.big"), platform::IoStatus::Ok);

    platform::ClearFolder(dir / "backup\\");
    EXPECT_FALSE(platform::FileExists(dir / "backup/a.fsh"));
    EXPECT_FALSE(platform::FileExists(dir / "backup/noext"));
    EXPECT_FALSE(platform::FileExists(dir / "backup/locked.big"));
    EXPECT_TRUE(platform::FileExists(dir / "backup/sub/deep"));

    // A folder that names no folder is never emptied.
    EXPECT_FALSE(platform::DeleteFolder("."));
    // A path to a file is refused by DeleteFolder, which returns false.
    EXPECT_FALSE(platform::DeleteFolder(dir / "backup/sub/deep"));  // a file, not a folder
    // Unlike ClearFolder, DeleteFolder removes the folder along with the subfolder and file left
    // inside it.
    EXPECT_TRUE(platform::DeleteFolder(dir / "backup"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "backup"));
}

// The folders a script may never empty or delete, found on the disk: the
// environment's home and prefix are scratch folders of the test's own.
TEST(Folders, ProtectedFolderReasonTable) {
    TempDir dir;
    // Only "game" (FIFA.FAT) and "bigs" (zdata_07.big) get game files below; "mine" holds
    // zdata_07.bh, which must not count as a game.
    for (const char* name : {"home", "home/Desktop", "home/Documents", "prefix", "prefix/drive_c", "game", "bigs",
                             "install", "mine", "mine/sub"})
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / name), platform::IoStatus::Ok) << name;
    ASSERT_TRUE(WriteFileBytes(dir / "game/FIFA.FAT", "index"));
    ASSERT_TRUE(WriteFileBytes(dir / "bigs/zdata_07.big", "archive"));
    ASSERT_TRUE(WriteFileBytes(dir / "mine/zdata_07.bh", "not a game"));
    struct Saved {
        std::string name, value;
    };
    std::vector<Saved> saved;
    // The three variables are saved here and written back at the end, so later tests see the
    // host's values.
    for (const char* name : {"HOME", "USERPROFILE", "WINEPREFIX"}) saved.push_back({name, platform::GetEnv(name)});
    platform::SetEnv("HOME", dir / "home");
    platform::SetEnv("USERPROFILE", dir / "home");
    platform::SetEnv("WINEPREFIX", dir / "prefix");

    struct Row {
        std::string folder;
        std::string reason;
    };
    // "home/desktop" matches Desktop without regard to case, and "mine/sub/.." resolves to "mine",
    // which the keep list names as "MINE". The test folder itself is not protected.
    const std::vector<Row> rows = {
        {"", "no folder is named"},
        {dir / "game", "it holds a game (fifa.fat or zdata_*.big)"},
        {dir / "bigs/", "it holds a game (fifa.fat or zdata_*.big)"},
        {dir / "install", "it is a folder the registry names: a game's install folder or the user's documents"},
        {dir / "mine/sub/..", "it is a folder the registry names: a game's install folder or the user's documents"},
        {dir / "home", "it is the user's home folder"},
        {dir / "home/./", "it is the user's home folder"},
        {dir / "home/desktop", "it is the user's Desktop folder"},
        {dir / "home/Documents", "it is the user's Documents folder"},
        {dir / "prefix", "it is the Wine prefix"},
        {dir / "prefix/drive_c", "it is the root of a drive"},
        {dir / "mine/sub", ""},
        {dir.path(), ""},
    };
    // The empty entry in the keep list protects neither the empty folder nor the test folder
    // itself.
    const std::vector<std::string> keep = {dir / "install", "", dir / "MINE"};
    for (const Row& r : rows) EXPECT_EQ(platform::ProtectedFolderReason(r.folder, keep), r.reason) << r.folder;
    // With an empty keep list "mine" is accepted, so its reason above comes from the keep list and
    // not from its zdata_07.bh file.
    EXPECT_EQ(platform::ProtectedFolderReason(dir / "mine", {}), "");
    for (const Saved& s : saved) platform::SetEnv(s.name, s.value);
}
