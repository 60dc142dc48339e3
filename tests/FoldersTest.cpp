// Whole-folder services: which folders may be deleted or emptied, where one
// folder lies relative to another, and emptying a folder.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(Folders, UnsafeFolderReasonTable) {
    const char* const none = "no folder is named";
    const char* const root = "it is the root of a drive or of the file system";
    const char* const current = "it is the current folder or one above it";
    struct Row {
        const char* folder;
        const char* reason;
    };
    const Row rows[] = {
        {"", none},       {" \t", none},       {"c:", current},      {".", current},   {"..", current},
        {"a\\..", current}, {".\\.", current}, {"\\", root},          {"/", root},      {"c:\\", root},
        {"C:/..", root},  {"\\\\", root},      {"x", ""},             {"c:x", ""},      {"c:\\games", ""},
        {"/tmp/a/", ""},  {"a\\b\\..", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::UnsafeFolderReason(r.folder), r.reason) << "'" << r.folder << "'";
}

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

TEST(Folders, ClearFolderDeletesTheFilesAndKeepsTheSubfolders) {
    TempDir dir;
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "backup"), platform::IoStatus::Ok);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "backup/sub"), platform::IoStatus::Ok);
    for (const char* name : {"backup/a.fsh", "backup/noext", "backup/locked.big", "backup/sub/deep"})
        ASSERT_TRUE(WriteFileBytes(dir / name, name));
    ASSERT_EQ(platform::SetReadOnly(dir / "backup/locked.big"), platform::IoStatus::Ok);

    platform::ClearFolder(dir / "backup\\");
    EXPECT_FALSE(platform::FileExists(dir / "backup/a.fsh"));
    EXPECT_FALSE(platform::FileExists(dir / "backup/noext"));
    EXPECT_FALSE(platform::FileExists(dir / "backup/locked.big"));
    EXPECT_TRUE(platform::FileExists(dir / "backup/sub/deep"));

    // A folder that names no folder is never emptied.
    EXPECT_FALSE(platform::DeleteFolder("."));
    EXPECT_FALSE(platform::DeleteFolder(dir / "backup/sub/deep"));  // a file, not a folder
    EXPECT_TRUE(platform::DeleteFolder(dir / "backup"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "backup"));
}
