// Saved games, moved at once while the script runs: "saves_move_to",
// "saves_restore_from", "saves_remove".
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/KVXscnparser.h"

namespace {

// The game words and the folders their saved games live in, under the
// user's documents folder.
struct TSavesGame {
    const char* word;
    const char* folder;
};
// The game word must equal an entry exactly. For example, "fifa2005" gives the folder "FIFA 2005",
// so its saves are looked for in "$mydocumentsfolder$\FIFA 2005".
const TSavesGame kSavesGames[] = {
    {"fifa2005", "FIFA 2005"},
    {"tcm2005", "TCM 2005"},
    {"uefa2005", "UEFA Champions League 2004 - 2005"},
};

// Searches the table in order; nullptr for any other word, which each caller reports as "Unknown
// game type".
const char* SavesFolderName(const std::string& game) {
    for (const TSavesGame& g : kSavesGames)
        if (game == g.word) return g.folder;
    return nullptr;
}

}  // namespace

// Both paths come from expanding the predefined documents variable. If that expands to blank text,
// or the folder is missing, the saves are left alone. The saves folder itself is not checked here.
bool scnparser::SavesPlaces(const std::string& folderName, std::string& saves, std::string& documents) const {
    documents = ExpandVariables("$mydocumentsfolder$");
    saves = ExpandVariables("$mydocumentsfolder$\\" + std::string(folderName));
    if (platform::Trim(documents).empty() || !platform::DirectoryExists(documents)) {
        Warn("Documents folder not found: '" + documents + "'. Saves are not touched.");
        return false;
    }
    return true;
}

// Only fields 0 and 1 are read. The checks run in order (game word, then a non-empty backup, then
// the documents folder), and the first failure stops the line.
bool scnparser::ReadSavesBackupLine(const TActionLine& line, const char* verb, TSavesLine& out) const {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    out.game = platform::TrimmedField(fields, 0);
    out.backup = platform::TrimmedField(fields, 1);
    out.folderName = SavesFolderName(out.game);
    if (!out.folderName) {
        Warn("Unknown game type: " + out.game);
        return false;
    }
    if (out.backup.empty()) {
        Warn("No backup folder given for " + out.game + " saves. " + verb + " failed!");
        return false;
    }
    return SavesPlaces(out.folderName, out.saves, out.documents);
}

// The first check refuses a backup at or under the saves folder, since the move would put the
// folder into itself. The second check joins the game folder to the backup: with a backup of
// "C:\Docs" and the saves at "C:\Docs\FIFA 2005", the backup is the documents folder itself.
bool scnparser::SavesBackupClashes(const TSavesLine& l, const char* verb) const {
    if (platform::SameOrInside(l.backup, l.saves)) {
        Warn("Backup folder " + l.backup + " is inside the saves folder " + l.saves + "! " + verb + " failed!");
        return true;
    }
    if (platform::SamePlace(platform::JoinWinPath(l.backup, l.folderName), l.saves)) {
        Warn("Backup folder " + l.backup + " is the documents folder: saves can't be moved onto themselves! " +
             verb + " failed!");
        return true;
    }
    return false;
}

// Moves the saves folder into the backup folder, creating the backup folder first when it does not
// exist.
ControlMarker scnparser::ActionSavesMoveTo(const TActionLine& line) {
    TSavesLine l;
    if (!ReadSavesBackupLine(line, "Backup", l) || SavesBackupClashes(l, "Backup")) return {};
    const std::string& backup = l.backup;
    const std::string& saves = l.saves;
    if (!platform::DirectoryExists(backup)) {
        Note("Saves backup dir: " + backup + " doesn't exists");
        if (platform::CreateDirectoryLevel(backup) != platform::IoStatus::Ok)
            Warn("Can't create " + backup + "! Backup failed!");
    }
    // Checked again because a failed creation has already warned; without this the move would run
    // into a missing folder.
    if (!platform::DirectoryExists(backup)) return {};
    Note("Moving files...");
    if (platform::MoveFolder(saves, backup)) {
        Note("Saves backuped successfully");
        // Puts an empty saves folder back where the moved one was; the result of this call is not
        // checked.
        platform::CreateDirectoryLevel(saves);
    } else {
        Warn("Saves backup failed");
    }
    return {};
}

// The backup must exist before the clash checks run. The restore moves "<backup>\<game folder>"
// into the documents folder, where it becomes the saves folder again.
ControlMarker scnparser::ActionSavesRestoreFrom(const TActionLine& line) {
    TSavesLine l;
    if (!ReadSavesBackupLine(line, "Restore", l)) return {};
    if (!platform::DirectoryExists(l.backup)) {
        Warn("Saves not found: " + l.backup + " - can't restore");
        return {};
    }
    if (SavesBackupClashes(l, "Restore")) return {};
    const std::string backed = platform::JoinWinPath(l.backup, l.folderName);
    const std::string& documents = l.documents;
    Note("Moving files...");
    if (platform::MoveFolder(backed, documents))
        Note("Saves restored successfully");
    else
        Warn("Saves restore failed");
    return {};
}

ControlMarker scnparser::ActionSavesRemove(const TActionLine& line) {
    // Because the argument is not split, "fifa2005, x" is an unknown game type rather than
    // "fifa2005".
    const std::string game = platform::Trim(line.argument);  // not split at commas
    const char* folderName = SavesFolderName(game);
    if (!folderName) {
        Warn("Unknown game type: " + game);
        return {};
    }
    std::string saves, documents;
    if (!SavesPlaces(folderName, saves, documents)) return {};
    // Deletes the whole saves folder, then on success recreates it empty.
    if (platform::DeleteFolder(saves)) {
        Note("Saves removed successfully");
        platform::CreateDirectoryLevel(saves);
    } else {
        Warn("Saves remove failed");
    }
    return {};
}
