// Saved games moved away and back, and the game type and FSH settings, run
// through the real program.
#include <gtest/gtest.h>

#include "ScriptSupport.h"

using scripttest::NoActions;
using scripttest::ScriptTest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
// Fixture for saved-game scripts: it finds the documents folder that the program will use and
// tells whether a folder has no entries.
class ScriptSaves : public ScriptTest {
protected:
    // The documents folder the program sees: the test prefix's on POSIX, the
    // Wine prefix's own on the Windows build.
    std::string Documents() const {
        return platform::HostIsWindows() ? scripttest::PersonalFolder()
                                         : prefix.path() + "/drive_c/users/tester/Documents";
    }
    // A folder counts as empty when a search for every name under it finds nothing.
    static bool Empty(const std::string& folder) { return platform::FindFiles(folder + "/*").empty(); }
};

// Removes, at the end of the test, a saves folder that the test made in a
// documents folder it does not own.
class RemoveAtEnd {
public:
    explicit RemoveAtEnd(std::string folder) : folder_(std::move(folder)) {}
    // Deletion happens only on a Windows host, where the documents folder is the user's own; on
    // POSIX, Documents() points under the test prefix.
    ~RemoveAtEnd() {
        if (platform::HostIsWindows()) platform::DeleteTree(folder_);
    }

private:
    std::string folder_;
};
}  // namespace

TEST_F(ScriptSaves, SavesMoveToABackupFolderAndComeBack) {
    const std::string documents = Documents();
    ASSERT_FALSE(documents.empty());
    ASSERT_TRUE(platform::DirectoryExists(documents)) << documents;
    const std::string saves = documents + "\\FIFA 2005";
    // The test skips rather than touch a FIFA 2005 saves folder that already exists.
    if (platform::DirectoryExists(saves)) GTEST_SKIP() << "real saved games are in " << saves;
    // The cleanup object is made before the folder, so a failing ASSERT below still removes the
    // folder.
    RemoveAtEnd cleanup(saves);
    ASSERT_EQ(platform::CreateDirectoryLevel(saves), platform::IoStatus::Ok);
    ASSERT_EQ(platform::CreateDirectoryLevel(saves + "\\Profiles"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(saves + "\\save1.dat", "one"));
    ASSERT_TRUE(WriteFileBytes(saves + "\\Profiles\\p.dat", "profile"));

    Write("move.kvx", "saves_move_to fifa2005, bak\n");
    // Saves commands alone count as no actions, so each run ends with the fatal No correct actions
    // found on the line after the last one, and with exit code 1.
    Expect("move.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading move.kvx\n"
           "NOTE   Parsing script: Line 1: Saves backup dir: bak doesn't exists\n"
           "NOTE   Parsing script: Line 1: Moving files...\n"
           "NOTE   Parsing script: Line 1: Saves backuped successfully\n" +
               NoActions("move.kvx", 2));
    // The move creates bak first and then rebuilds the saves folder, subfolders included, under
    // it.
    EXPECT_EQ(ReadFileBytes(dir / "bak/FIFA 2005/save1.dat"), "one");
    EXPECT_EQ(ReadFileBytes(dir / "bak/FIFA 2005/Profiles/p.dat"), "profile");
    // The saves folder itself is left in place, emptied.
    EXPECT_TRUE(platform::DirectoryExists(saves));
    EXPECT_TRUE(Empty(saves));

    // A file written after the move is removed by saves_remove, which again keeps the folder.
    ASSERT_TRUE(WriteFileBytes(saves + "\\played since.dat", "x"));
    Write("remove.kvx", "saves_remove fifa2005\n");
    Expect("remove.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading remove.kvx\n"
           "NOTE   Parsing script: Line 1: Saves removed successfully\n" +
               NoActions("remove.kvx", 2));
    EXPECT_TRUE(platform::DirectoryExists(saves));
    EXPECT_TRUE(Empty(saves));

    // Restoring merges into the saves folder that stands there, without asking.
    ASSERT_TRUE(WriteFileBytes(saves + "\\save1.dat", "newer"));
    ASSERT_TRUE(WriteFileBytes(saves + "\\extra.dat", "extra"));
    Write("restore.kvx", "saves_restore_from fifa2005, bak\n");
    Expect("restore.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading restore.kvx\n"
           "NOTE   Parsing script: Line 1: Moving files...\n"
           "NOTE   Parsing script: Line 1: Saves restored successfully\n" +
               NoActions("restore.kvx", 2));
    // save1.dat is overwritten by the backed-up "one", while extra.dat, which is absent from the
    // backup, survives.
    EXPECT_EQ(ReadFileBytes(saves + "\\save1.dat"), "one");
    EXPECT_EQ(ReadFileBytes(saves + "\\Profiles\\p.dat"), "profile");
    EXPECT_EQ(ReadFileBytes(saves + "\\extra.dat"), "extra");
    // bak remains, but its FIFA 2005 folder is gone after the restore.
    EXPECT_TRUE(platform::DirectoryExists(dir / "bak"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "bak/FIFA 2005"));
}

TEST_F(ScriptSaves, MovesThatWouldLoseSavesAreRefused) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "docs"), platform::IoStatus::Ok);
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "docs/FIFA 2005"), platform::IoStatus::Ok);
    Write("docs/FIFA 2005/save.dat", "keep me");
    // set $mydocumentsfolder$ makes docs the documents folder, so each command is checked against
    // the saves folder docs/FIFA 2005.
    Write("refuse.kvx",
          "set $mydocumentsfolder$, docs\n"
          "saves_move_to fifa2005, docs\n"
          "saves_move_to fifa2005, docs\\fifa 2005\\bak\n"
          "saves_restore_from fifa2005, docs\n"
          "saves_restore_from fifa2005, $mydocumentsfolder$\\fifa 2005\n"
          "saves_move_to fifa2006, bak\n"
          "saves_move_to fifa2005\n"
          "saves_restore_from fifa2005, nowhere\n"
          "saves_remove fifa2005, bak\n"
          "set $mydocumentsfolder$, missing\n"
          "saves_remove fifa2005\n"
          "saves_move_to fifa2005, bak\n"
          "set $mydocumentsfolder$, string{}\n"
          "saves_restore_from fifa2005, bak\n"
          "saves_remove fifa2005\n");
    Expect("refuse.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading refuse.kvx\n"
           "WARNING   Parsing script: Line 2: Backup folder docs is the documents folder: saves can't be moved onto "
           "themselves! Backup failed!\n"
           "WARNING   Parsing script: Line 3: Backup folder docs\\fifa 2005\\bak is inside the saves folder "
           "docs\\FIFA 2005! Backup failed!\n"
           "WARNING   Parsing script: Line 4: Backup folder docs is the documents folder: saves can't be moved onto "
           "themselves! Restore failed!\n"
           "WARNING   Parsing script: Line 5: Backup folder docs\\fifa 2005 is inside the saves folder "
           "docs\\FIFA 2005! Restore failed!\n"
           "WARNING   Parsing script: Line 6: Unknown game type: fifa2006\n"
           "WARNING   Parsing script: Line 7: No backup folder given for fifa2005 saves. Backup failed!\n"
           "WARNING   Parsing script: Line 8: Saves not found: nowhere - can't restore\n"
           "WARNING   Parsing script: Line 9: Unknown game type: fifa2005, bak\n"
           "WARNING   Parsing script: Line 11: Documents folder not found: 'missing'. Saves are not touched.\n"
           "WARNING   Parsing script: Line 12: Documents folder not found: 'missing'. Saves are not touched.\n"
           "WARNING   Parsing script: Line 14: Documents folder not found: ''. Saves are not touched.\n"
           "WARNING   Parsing script: Line 15: Documents folder not found: ''. Saves are not touched.\n" +
               NoActions("refuse.kvx", 16));
    // Nothing has moved: the save is in place and no bak folder exists anywhere.
    EXPECT_EQ(ReadFileBytes(dir / "docs/FIFA 2005/save.dat"), "keep me");
    EXPECT_FALSE(platform::DirectoryExists(dir / "docs/FIFA 2005/bak"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "bak"));
}

TEST_F(ScriptSaves, GameTypeWordsAreReported) {
    Write("settings.kvx",
          "gametype uefa2005\n"
          "gametype tcm2005\n"
          "gametype FIFA2005\n"
          "fshhashing group_random_only\n"
          "fshhash 0x12345678\n");
    Expect("settings.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading settings.kvx\n"
           "NOTE   Parsing script: Line 1: Game type is UEFA 2005\n"
           "NOTE   Parsing script: Line 3: Game type is FIFA 2005\n" +
               NoActions("settings.kvx", 6));
}
