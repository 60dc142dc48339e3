// One contract for both platform bodies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/FolderListings.h"
#include "platform/Process.h"
#include "platform/SafeWrite.h"

using platform::File;
using platform::IoStatus;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The braces end the writer's life before the file is read back. Writing "ab" at 4 overwrites two
// bytes rather than inserting them, so "0123456789" becomes "0123ab6789" with the position at 6.
// SetEnd then cuts the file at that position, and Length drops from 10 to 6.
TEST(PlatformFiles, CreateWriteSeekCutAndRead) {
    TempDir dir;
    std::string path = dir / "data.bin";
    {
        File f = File::Open(path, File::Mode::CreateTruncate);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_TRUE(f.Write("0123456789"));
        EXPECT_EQ(f.Length(), 10);
        ASSERT_TRUE(f.Seek(4));
        ASSERT_TRUE(f.Write("ab"));
        EXPECT_EQ(f.Position(), 6);
        ASSERT_TRUE(f.SetEnd());
        EXPECT_EQ(f.Length(), 6);
    }
    EXPECT_EQ(ReadFileBytes(path), "0123ab");
    File r = File::Open(path, File::Mode::Read);
    char buf[16];
    // The first read returns all 6 bytes although the buffer holds 16. The second read starts at
    // the end of the file and returns 0 rather than failing.
    EXPECT_EQ(r.Read(buf, sizeof buf), 6u);
    EXPECT_EQ(r.Read(buf, sizeof buf), 0u);
    // A handle opened with Mode::Read refuses writes.
    EXPECT_FALSE(r.Write("x"));
}

// Writing 3 bytes over a 16-byte file must leave no tail of the old content behind.
TEST(PlatformFiles, CreateTruncateEmptiesAnExistingFile) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "f", "long old content"));
    ASSERT_TRUE(WriteFileBytes(dir / "f", "new"));
    EXPECT_EQ(ReadFileBytes(dir / "f"), "new");
}

// Open reports its reason through the optional status pointer. A missing file and a missing parent
// folder both give NotFound, so the create does not make "nodir". Opening a folder as a file gives
// AccessDenied.
TEST(PlatformFiles, OpenFailuresAreReported) {
    TempDir dir;
    IoStatus s = IoStatus::Ok;
    EXPECT_FALSE(File::Open(dir / "missing", File::Mode::Read, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::NotFound);
    EXPECT_FALSE(File::Open(dir / "nodir/x", File::Mode::CreateTruncate, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::NotFound);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "folder"), IoStatus::Ok);
    EXPECT_FALSE(File::Open(dir / "folder", File::Mode::Read, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::AccessDenied);
}

// A ReadWrite open excludes every other open, both ReadWrite and Read, with SharingViolation.
// Readers share with each other, but while one reader is open a writer is still refused.
TEST(PlatformFiles, UnsharedOpenExcludesOtherOpens) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "a.big", "x"));
    File first = File::Open(dir / "a.big", File::Mode::ReadWrite);
    ASSERT_TRUE(first.IsOpen());
    IoStatus s = IoStatus::Ok;
    EXPECT_FALSE(File::Open(dir / "a.big", File::Mode::ReadWrite, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::SharingViolation);
    EXPECT_FALSE(File::Open(dir / "a.big", File::Mode::Read, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::SharingViolation);
    first.Close();
    File reader = File::Open(dir / "a.big", File::Mode::Read);
    ASSERT_TRUE(reader.IsOpen());
    // The temporary here is a second reader beside reader, and it ends with this statement.
    EXPECT_TRUE(File::Open(dir / "a.big", File::Mode::Read).IsOpen());
    // reader is still open, so a write open is refused.
    EXPECT_FALSE(File::Open(dir / "a.big", File::Mode::ReadWrite, &s).IsOpen());
    EXPECT_EQ(s, IoStatus::SharingViolation);
}

// Each check answers true only for its own kind of entry; a missing name and the empty path are
// neither.
TEST(PlatformFiles, ExistenceTellsFilesFromFolders) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "f", "x"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "d"), IoStatus::Ok);
    EXPECT_TRUE(platform::FileExists(dir / "f"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "f"));
    EXPECT_TRUE(platform::DirectoryExists(dir / "d"));
    EXPECT_FALSE(platform::FileExists(dir / "d"));
    EXPECT_FALSE(platform::FileExists(dir / "none"));
    EXPECT_FALSE(platform::FileExists(""));
}

// Where the attribute is enforced, copying over, opening for writing and deleting are all refused,
// and the bytes stay "old". Delete reports AccessDenied in particular.
TEST(PlatformFiles, ReadOnlyFilesAreProtectedUntilCleared) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "ro", "old"));
    ASSERT_TRUE(WriteFileBytes(dir / "src", "new"));
    ASSERT_EQ(platform::SetReadOnly(dir / "ro"), IoStatus::Ok);
    EXPECT_TRUE(platform::IsReadOnly(dir / "ro"));
    // Wine run as root (as in CI) does not enforce the attribute itself; the
    // POSIX body does, whoever runs it.
    if (!platform::HostIsWindows()) {
        EXPECT_NE(platform::CopyFileReplace(dir / "src", dir / "ro"), IoStatus::Ok);
        EXPECT_FALSE(File::Open(dir / "ro", File::Mode::ReadWrite).IsOpen());
        EXPECT_EQ(platform::DeleteFileAt(dir / "ro"), IoStatus::AccessDenied);
        EXPECT_EQ(ReadFileBytes(dir / "ro"), "old");
    }
    // After ClearReadOnly, the same copy that was refused above succeeds and replaces the content.
    ASSERT_EQ(platform::ClearReadOnly(dir / "ro"), IoStatus::Ok);
    EXPECT_FALSE(platform::IsReadOnly(dir / "ro"));
    EXPECT_EQ(platform::CopyFileReplace(dir / "src", dir / "ro"), IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(dir / "ro"), "new");
}

// CreateDirectoryLevel makes one level only: "a/b" gives NotFound while "a" is absent, and a
// second create of "a" gives Exists. RemoveEmptyDirectory refuses a folder that still has a child,
// so the tree comes down leaf first.
TEST(PlatformFiles, FoldersOneLevelAtATime) {
    TempDir dir;
    EXPECT_EQ(platform::CreateDirectoryLevel(dir / "a/b"), IoStatus::NotFound);
    EXPECT_EQ(platform::CreateDirectoryLevel(dir / "a"), IoStatus::Ok);
    EXPECT_EQ(platform::CreateDirectoryLevel(dir / "a"), IoStatus::Exists);
    EXPECT_EQ(platform::CreateDirectoryLevel(dir / "a/b"), IoStatus::Ok);
    EXPECT_NE(platform::RemoveEmptyDirectory(dir / "a"), IoStatus::Ok);
    EXPECT_EQ(platform::RemoveEmptyDirectory(dir / "a/b"), IoStatus::Ok);
    EXPECT_EQ(platform::RemoveEmptyDirectory(dir / "a"), IoStatus::Ok);
    EXPECT_FALSE(platform::DirectoryExists(dir / "a"));
}

// RenameReplace moves onto an existing name, replacing it, and the source name is gone. Deleting
// the same name twice gives NotFound the second time.
TEST(PlatformFiles, DeleteAndRename) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "old", "old"));
    ASSERT_TRUE(WriteFileBytes(dir / "new", "new"));
    EXPECT_EQ(platform::RenameReplace(dir / "new", dir / "old"), IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(dir / "old"), "new");
    EXPECT_FALSE(platform::FileExists(dir / "new"));
    EXPECT_EQ(platform::DeleteFileAt(dir / "old"), IoStatus::Ok);
    EXPECT_EQ(platform::DeleteFileAt(dir / "old"), IoStatus::NotFound);
}

// Nested files and folders go along with the named folder, but its parent stays.
TEST(PlatformFiles, DeleteTreeRemovesEverything) {
    TempDir dir;
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "t"), IoStatus::Ok);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "t/sub"), IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "t/sub/f", "x"));
    ASSERT_TRUE(WriteFileBytes(dir / "t/g", "y"));
    EXPECT_EQ(platform::DeleteTree(dir / "t"), IoStatus::Ok);
    EXPECT_FALSE(platform::DirectoryExists(dir / "t"));
    EXPECT_TRUE(platform::DirectoryExists(dir.path()));
}

// "dst" already holds a "FIFA 2005", so the contents merge. A file present on both sides takes the
// source's bytes, a file only in the target is kept, subfolders come along, and the source folder
// is gone.
TEST(PlatformFiles, MoveFolderIntoMergesAndReplaces) {
    TempDir dir;
    for (const char* d : {"src", "src/FIFA 2005", "src/FIFA 2005/sub", "dst", "dst/FIFA 2005"})
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / d), IoStatus::Ok) << d;
    ASSERT_TRUE(WriteFileBytes(dir / "src/FIFA 2005/save1", "new1"));
    ASSERT_TRUE(WriteFileBytes(dir / "src/FIFA 2005/sub/deep", "deep"));
    ASSERT_TRUE(WriteFileBytes(dir / "dst/FIFA 2005/save1", "old1"));
    ASSERT_TRUE(WriteFileBytes(dir / "dst/FIFA 2005/keep", "keep"));
    EXPECT_EQ(platform::MoveFolderInto(dir / "src/FIFA 2005", dir / "dst"), IoStatus::Ok);
    EXPECT_FALSE(platform::DirectoryExists(dir / "src/FIFA 2005"));
    EXPECT_EQ(ReadFileBytes(dir / "dst/FIFA 2005/save1"), "new1");
    EXPECT_EQ(ReadFileBytes(dir / "dst/FIFA 2005/keep"), "keep");
    EXPECT_EQ(ReadFileBytes(dir / "dst/FIFA 2005/sub/deep"), "deep");
}

// The mask is matched against names in its folder without regard to case, and folders are listed
// too, marked with a slash by the helper. The expected strings fix the order as byte order, so
// ".hidden" and "B.FSH" come before "a.fsh". "*.*" also takes names without a dot, and "?" takes
// exactly one character. A mask in an absent folder yields an empty list.
TEST(PlatformFiles, FindFilesMatchesTheLastComponent) {
    TempDir dir;
    for (const char* f : {"a.fsh", "B.FSH", "c.txt", "noext", ".hidden"}) ASSERT_TRUE(WriteFileBytes(dir / f, "x"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "sub.fsh"), IoStatus::Ok);
    auto names = [](const std::vector<platform::FoundFile>& found) {
        std::string s;
        for (const auto& f : found) s += f.name + (f.isDirectory ? "/ " : " ");
        return s;
    };
    EXPECT_EQ(names(platform::FindFiles(dir / "*.fsh")), "B.FSH a.fsh sub.fsh/ ");
    EXPECT_EQ(names(platform::FindFiles(dir / "*.*")), ".hidden B.FSH a.fsh c.txt noext sub.fsh/ ");
    EXPECT_EQ(names(platform::FindFiles(dir / "?.txt")), "c.txt ");
    EXPECT_EQ(names(platform::FindFiles(dir / "C.TXT")), "c.txt ");
    EXPECT_EQ(names(platform::FindFiles(dir / "*.none")), "");
    EXPECT_EQ(names(platform::FindFiles(dir / "missing/*")), "");
}

// An absolute path comes back unchanged. A relative name gains a prefix and ends in backslash
// form, "\x.big", on both hosts.
TEST(PlatformFiles, MakeAbsoluteKeepsAbsolutePaths) {
    TempDir dir;
    EXPECT_EQ(platform::MakeAbsolute(dir.path()), dir.path());
    std::string rel = platform::MakeAbsolute("x.big");
    EXPECT_NE(rel, "x.big");
    EXPECT_EQ(rel.substr(rel.size() - 6), "\\x.big");
}

// Different case, a backslash separator or a "folder/../Folder" detour still name the same entry.
// Two distinct files, a folder and its parent, or a name that exists nowhere are not the same, not
// even a missing name compared with itself.
TEST(PlatformFiles, SameFileKnowsOneFileUnderTwoSpellings) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "Save.dat", "x"));
    ASSERT_TRUE(WriteFileBytes(dir / "other.dat", "x"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "Folder"), IoStatus::Ok);
    EXPECT_TRUE(platform::SameFile(dir / "Save.dat", dir.path() + "\\SAVE.DAT"));
    EXPECT_TRUE(platform::SameFile(dir / "Folder", dir / "folder/../Folder"));
    EXPECT_FALSE(platform::SameFile(dir / "Save.dat", dir / "other.dat"));
    EXPECT_FALSE(platform::SameFile(dir / "Folder", dir.path()));
    EXPECT_FALSE(platform::SameFile(dir / "missing", dir / "missing"));
}

// The copy onto the same file under another spelling is refused with SharingViolation before
// anything is cut, so the only copy keeps its bytes.
TEST(PlatformFiles, CopyingAFileOntoItselfLeavesItWhole) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "kit.fsh", "the only copy"));
    EXPECT_EQ(platform::CopyFileReplace(dir / "kit.fsh", dir.path() + "\\KIT.FSH"), IoStatus::SharingViolation);
    EXPECT_EQ(ReadFileBytes(dir / "kit.fsh"), "the only copy");
}

// A link at the name a file is created or copied to is replaced by the new
// file, never written through; an exclusive create or copy refuses it and
// leaves it as it is. The same on Linux and under Wine, which shows a Unix
// link to a Windows program as a plain file.
TEST(PlatformFiles, ALinkAtATargetIsReplacedOrRefusedNeverWrittenThrough) {
    // One kind of write to a target that is a link, with the status it must return and whether the
    // link must be gone afterwards.
    struct Case {
        const char* what;
        std::function<IoStatus(const std::string& source, const std::string& target)> write;
        IoStatus result;
        bool replaced;  // the target is a new file with the source's bytes; else the link stays
    };
    // Builds, for one open mode, a write that ignores the source, opens the target and writes "new
    // bytes". A write that fails after a good open maps to Other, so it cannot pass as the
    // expected status.
    const auto create = [](File::Mode mode) {
        return [mode](const std::string&, const std::string& target) {
            IoStatus status = IoStatus::Ok;
            File f = File::Open(target, mode, &status);
            if (f.IsOpen() && !f.Write("new bytes")) return IoStatus::Other;
            return status;
        };
    };
    // The replacing writes must give Ok and a fresh file. The exclusive ones, CreateNew and
    // CopyFileNew, must give Exists and leave the link.
    const std::vector<Case> cases = {
        {"create or truncate", create(File::Mode::CreateTruncate), IoStatus::Ok, true},
        {"create new", create(File::Mode::CreateNew), IoStatus::Exists, false},
        {"copy over", [](const std::string& from, const std::string& to) { return platform::CopyFileReplace(from, to); },
         IoStatus::Ok, true},
        {"copy over, the folder's listing kept",
         [](const std::string& from, const std::string& to) {
             // The same copy, made with a FolderListings object, so the rule is checked on that
             // call path as well.
             platform::FolderListings listings;
             return platform::CopyFileReplace(from, to, &listings);
         },
         IoStatus::Ok, true},
        {"copy to a new file", platform::CopyFileNew, IoStatus::Exists, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh folders, and the link's target lives in a second folder. A case's
        // leftovers cannot reach the next case, and the listing check sees only this folder.
        TempDir dir;
        TempDir elsewhere;
        const std::string outside = elsewhere / "outside.txt";
        ASSERT_TRUE(WriteFileBytes(outside, "outside"));
        ASSERT_TRUE(WriteFileBytes(dir / "source", "new bytes"));
        const std::string target = dir / "target.txt";
        // Skips where links cannot be made.
        if (!testsupport::MakeSymlink(outside, target)) GTEST_SKIP() << "no symbolic links to make here";
        // Shows the link is followed before the write, so reading "outside" afterwards means the
        // link is still there.
        ASSERT_EQ(ReadFileBytes(target), "outside");
        EXPECT_EQ(c.write(dir / "source", target), c.result);
        // In every case the file behind the link keeps its bytes: nothing is written through.
        EXPECT_EQ(ReadFileBytes(outside), "outside");
        EXPECT_EQ(ReadFileBytes(target), c.replaced ? "new bytes" : "outside");
        // Nothing else is left in the folder (no work file of the replace).
        std::vector<std::string> names;
        for (const platform::FoundFile& found : platform::FindFiles(dir / "*")) names.push_back(found.name);
        // Byte order puts "source" before "target.txt".
        EXPECT_EQ(names, (std::vector<std::string>{"source", "target.txt"}));
    }
}

// A pipe or a device is never opened as a file (a pipe without a writer
// would make the open wait for ever), copied onto, replaced or removed.
TEST(PlatformFiles, PipesAndDevicesAreNotFiles) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "plain.txt", "plain"));
    // NUL on Windows and /dev/null elsewhere. Only a POSIX host also gets a FIFO, made with
    // mkfifo.
    std::vector<std::string> specials = {platform::HostIsWindows() ? "NUL" : "/dev/null"};
    if (!platform::HostIsWindows()) {
        ASSERT_EQ(platform::RunProcess("/usr/bin/mkfifo", {dir / "pipe"}, dir.path()).exitCode, 0);
        specials.push_back(dir / "pipe");
    }
    // A plain file, a folder and a missing name are all not special.
    EXPECT_FALSE(platform::IsSpecialFile(dir / "plain.txt"));
    EXPECT_FALSE(platform::IsSpecialFile(dir.path()));
    EXPECT_FALSE(platform::IsSpecialFile(dir / "missing"));
    for (const std::string& special : specials) {
        EXPECT_TRUE(platform::IsSpecialFile(special)) << special;
        // Every mode is refused with NotRegularFile, the creating modes included. No open is
        // attempted that could block on the pipe.
        for (File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite, File::Mode::CreateTruncate, File::Mode::CreateNew}) {
            IoStatus status = IoStatus::Ok;
            File f = File::Open(special, mode, &status);
            EXPECT_FALSE(f.IsOpen()) << special;
            EXPECT_EQ(status, IoStatus::NotRegularFile) << special << " mode " << static_cast<int>(mode);
        }
        // The special name is refused both as a copy target and as a copy source, and delete and
        // ReplaceFileContents are refused too.
        EXPECT_EQ(platform::CopyFileReplace(dir / "plain.txt", special), IoStatus::NotRegularFile) << special;
        EXPECT_EQ(platform::CopyFileReplace(special, dir / "copy.txt"), IoStatus::NotRegularFile) << special;
        EXPECT_EQ(platform::DeleteFileAt(special), IoStatus::NotRegularFile) << special;
        EXPECT_EQ(platform::ReplaceFileContents(special, "new"), IoStatus::NotRegularFile) << special;
        // The name is still special after all the calls, so none of them put a regular file there.
        EXPECT_TRUE(platform::IsSpecialFile(special)) << special;
    }
    // The refused copy from the special source left no copy.txt behind.
    EXPECT_FALSE(platform::FileExists(dir / "copy.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "plain.txt"), "plain");
}
