// Files and folders done at once by a script: "-cp", "-mkdir", "-rmdir",
// "makebackup", run through the real program.
#include <gtest/gtest.h>

#include <vector>

#include "ScriptSupport.h"
#include "platform/Files.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "script/KVXscnparser.h"

using scripttest::NoActions;
using scripttest::ScriptTest;
using testsupport::ReadFileBytes;

namespace {
// Adds helpers that work on paths inside the fixture's folder dir.
class ScriptFiles : public ScriptTest {
protected:
    std::string Read(const std::string& name) const { return ReadFileBytes(dir / name); }
    bool Exists(const std::string& name) const { return platform::FileExists(dir / name); }
    // Makes a single level, so parent folders must be made first.
    void MakeFolder(const std::string& name) const {
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / name), platform::IoStatus::Ok) << name;
    }
};

// Sizes the buffer with RefPackBound, then shrinks it to the byte count RefPackEncode returns.
std::string Packed(const std::string& text) {
    std::vector<uint8_t> out(RefPackBound(text.size()));
    out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
    return std::string(out.begin(), out.end());
}

// Returns only the decoded bytes of RefPackDecode's result.
std::string Unpacked(const std::string& bytes) {
    std::vector<uint8_t> out = RefPackDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).bytes;
    return std::string(out.begin(), out.end());
}

// The repeated runs let the text shrink when encoded, so packed and plain copies differ.
const std::string kText = "A kit texture that compresses: abcabcabcabcabcabcabcabcabcabc 0123456789 0123456789";
}  // namespace

// Before the copy, the read-only target prints an overwrite note. Afterwards the target has the
// source's bytes, is no longer read-only, and the source is unchanged.
TEST_F(ScriptFiles, CopyOntoAReadOnlyFileReplacesIt) {
    Write("kit.fsh", "new kit");
    Write("target.fsh", "old kit");
    ASSERT_EQ(platform::SetReadOnly(dir / "target.fsh"), platform::IoStatus::Ok);
    Write("copy.kvx", "-cp target.fsh, kit.fsh\n");
    Expect("copy.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading copy.kvx\n"
           "NOTE   Parsing script: Line 1: File will be overwritten: target.fsh\n"
           "NOTE   Parsing script: Line 1: File copied: kit.fsh\n" +
               NoActions("copy.kvx", 2));
    EXPECT_EQ(Read("target.fsh"), "new kit");
    EXPECT_FALSE(platform::IsReadOnly(dir / "target.fsh"));
    EXPECT_EQ(Read("kit.fsh"), "new kit");
}

// The four refusals are: a destination folder that does not exist, a missing source whose warning
// names the absolute folder searched, a line with no source, and a source that is also the
// destination. The checks after the run show that none of them made or changed a file.
TEST_F(ScriptFiles, CopyRefusalsLeaveEveryFileAsItWas) {
    Write("kit.fsh", "kit");
    Write("same.fsh", "the only copy");
    Write("copy.kvx",
          "-cp out\\kit.fsh, kit.fsh\n"
          "-cp kit2.fsh, missing.fsh\n"
          "-cp kit3.fsh\n"
          "-cp same.fsh, same.fsh\n");
    Expect("copy.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading copy.kvx\n"
           "WARNING   Parsing script: Line 1: Failed to copy: kit.fsh. Destination path (out\\kit.fsh) must exists.\n"
           "WARNING   Parsing script: Line 2: File missing.fsh not found. No file - no copying. (looked for in " +
               platform::MakeAbsolute(dir.path()) + ")\n"
           "WARNING   Parsing script: Line 3: No source file given for kit3.fsh. No file - no copying.\n"
           "NOTE   Parsing script: Line 4: File will be overwritten: same.fsh\n"
           "WARNING   Parsing script: Line 4: Failed to copy: same.fsh. Destination path (same.fsh) must exists.\n" +
               NoActions("copy.kvx", 5));
    EXPECT_FALSE(platform::DirectoryExists(dir / "out"));
    EXPECT_FALSE(Exists("kit2.fsh"));
    EXPECT_FALSE(Exists("kit3.fsh"));
    EXPECT_EQ(Read("same.fsh"), "the only copy");
}

// Depends on the RefPack unit.
TEST_F(ScriptFiles, CopyCompressesOrDecompressesTheCopy) {
    // A destination suffix picks the form of the copy. With no suffix a packed source comes out
    // plain. |c packs a plain source, and " | d " with spaces unpacks. |c on an already packed
    // source leaves it as copied, and the unknown |x gives a plain copy. Only the files are
    // checked here, not the messages.
    Write("packed.fsh", Packed(kText));
    Write("plain.fsh", kText);
    Write("copy.kvx",
          "-cp out1.fsh, packed.fsh\n"
          "-cp out2.fsh|c, plain.fsh\n"
          "-cp out3.fsh | d , packed.fsh\n"
          "-cp out4.fsh|c, packed.fsh\n"
          "-cp out5.fsh|x, plain.fsh\n");
    auto run = Run("copy.kvx");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Read("out1.fsh"), kText);
    const std::string out2 = Read("out2.fsh");
    ASSERT_GE(out2.size(), 2u);
    // The compressed copy must start with these two bytes, and unpacking it must give back kText.
    EXPECT_EQ(out2.substr(0, 2), "\x10\xFB");
    EXPECT_EQ(Unpacked(out2), kText);
    EXPECT_EQ(Read("out3.fsh"), kText);
    EXPECT_EQ(Read("out4.fsh"), Read("packed.fsh"));  // already compressed: left as copied
    EXPECT_EQ(Read("out5.fsh"), kText);
    EXPECT_EQ(Read("packed.fsh"), Packed(kText));     // the sources stay as they were
}

// Depends on the RefPack unit.
TEST_F(ScriptFiles, AFailedCopyStillConvertsTheOlderDestination) {
    // The copy of the file onto itself fails, but the destination, which is also the source, still
    // ends up unpacked. The conversion runs on whatever file is at the destination.
    Write("packed.fsh", Packed(kText));
    Write("locked.kvx", "-cp packed.fsh, packed.fsh\n");
    auto run = Run("locked.kvx");
    EXPECT_NE(run.console.find("Failed to copy: packed.fsh."), std::string::npos) << run.console;
    EXPECT_EQ(Read("packed.fsh"), kText);
}

TEST_F(ScriptFiles, FoldersAreMadeOneLevelAtATimeAndDeletedWithTheirContents) {
    MakeFolder("tree");
    MakeFolder("tree/sub");
    Write("tree/a.txt", "a");
    Write("tree/sub/b.txt", "b");
    Write("file.txt", "a file is no folder");
    Write("dirs.kvx",
          "-mkdir made\n"
          "-mkdir made\n"
          "-mkdir no\\such\n"
          "-rmdir tree\n"
          "-rmdir tree\n"
          "-rmdir file.txt\n");
    // A second -mkdir of the same folder is only a note. no\such fails because its parent is
    // missing. -rmdir removes tree together with its file and its subfolder. Running it again, or
    // naming a file, only warns.
    Expect("dirs.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading dirs.kvx\n"
           "NOTE   Parsing script: Line 1: made successfully created\n"
           "NOTE   Parsing script: Line 2: made already exists\n"
           "WARNING   Parsing script: Line 3: no\\such creation failed\n"
           "NOTE   Parsing script: Line 4: tree successfully deleted\n"
           "WARNING   Parsing script: Line 5: tree deletion failed\n"
           "WARNING   Parsing script: Line 6: file.txt deletion failed\n" +
               NoActions("dirs.kvx", 7));
    EXPECT_TRUE(platform::DirectoryExists(dir / "made"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "tree"));
    EXPECT_EQ(Read("file.txt"), "a file is no folder");
}

TEST_F(ScriptFiles, AnEmptyVariableNeverDeletesARootOrTheCurrentFolder) {
    Write("keep.txt", "still here");
    Write("roots.kvx",
          "set $empty$, string{}\n"
          "-rmdir $empty$\n"
          "-rmdir $empty$\\\n"
          "-rmdir $empty$/\n"
          "-rmdir c:$empty$\\\n"
          "-rmdir c:\n"
          "-rmdir .\n"
          "-rmdir $empty$\\..\\..\n"
          "makebackup $empty$\\\n"
          "makebackup .\n"
          "makebackup $empty$\n");
    // Each path is checked after its variables are expanded. An empty name, a root such as \, / or
    // c:\, and the current folder or one above it (c:, ., or \..\.. that resolves to a root) are
    // all refused. makebackup gives the same reasons, or calls an empty name invalid.
    Expect("roots.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading roots.kvx\n"
           "WARNING   Parsing script: Line 2: '' is not deleted: no folder is named\n"
           "WARNING   Parsing script: Line 3: '\\' is not deleted: it is the root of a drive or of the file system\n"
           "WARNING   Parsing script: Line 4: '/' is not deleted: it is the root of a drive or of the file system\n"
           "WARNING   Parsing script: Line 5: 'c:\\' is not deleted: it is the root of a drive or of the file system\n"
           "WARNING   Parsing script: Line 6: 'c:' is not deleted: it is the current folder or one above it\n"
           "WARNING   Parsing script: Line 7: '.' is not deleted: it is the current folder or one above it\n"
           "WARNING   Parsing script: Line 8: '\\..\\..' is not deleted: it is the root of a drive or of the file "
           "system\n"
           "WARNING   Parsing script: Line 9: No backup will be created - the files of '\\' are not deleted: it is the "
           "root of a drive or of the file system\n"
           "WARNING   Parsing script: Line 10: No backup will be created - the files of '.' are not deleted: it is "
           "the current folder or one above it\n"
           "WARNING   Parsing script: Line 11: No backup will be created - backup folder is invalid\n" +
               NoActions("roots.kvx", 12));
    // Both files still being there shows that the test folder was not cleared by any of these
    // lines.
    EXPECT_EQ(Read("keep.txt"), "still here");
    EXPECT_TRUE(platform::FileExists(dir / "roots.kvx"));
}

TEST_F(ScriptFiles, MakeBackupDeletesTheFilesAndKeepsTheSubfolders) {
    MakeFolder("backup");
    MakeFolder("backup/old saves");
    Write("backup/a.sav", "a");
    Write("backup/noext", "n");
    Write("backup/read-only.sav", "r");
    ASSERT_EQ(platform::SetReadOnly(dir / "backup/read-only.sav"), platform::IoStatus::Ok);
    Write("backup/old saves/keep.sav", "keep");
    Write("backup.kvx",
          "makebackup backup\n"
          "makebackup missing\n");
    // Clearing removes every file directly in the folder, including one with no extension and one
    // marked read-only. It leaves subfolders and their files alone. A folder that does not exist
    // only warns.
    Expect("backup.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading backup.kvx\n"
           "NOTE   Parsing script: Line 1: Backup folder is backup\n"
           "NOTE   Parsing script: Line 1: Backup folder will be cleared from files now!\n"
           "WARNING   Parsing script: Line 2: No backup will be created - backup folder is invalid\n" +
               NoActions("backup.kvx", 3));
    EXPECT_FALSE(Exists("backup/a.sav"));
    EXPECT_FALSE(Exists("backup/noext"));
    EXPECT_FALSE(Exists("backup/read-only.sav"));
    EXPECT_EQ(Read("backup/old saves/keep.sav"), "keep");
}
