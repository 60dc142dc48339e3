// Files and folders, done at once while the script runs: "-cp", "-mkdir",
// "-rmdir", "makebackup".
#include "log/Karvexlog.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/KVXscnparser.h"

namespace {

// The folders the registry names, which a script never deletes or empties.
std::vector<std::string> RegistryFolders(const scnparser& parser) {
    // Each name is expanded with the parser's current variables. A name that expands to itself is
    // left out, so the list holds only values the expansion gave.
    std::vector<std::string> folders;
    for (const char* name : {"$dir_fifa2005$", "$dir_tcm2005$", "$dir_uefa2005$", "$mydocumentsfolder$"}) {
        std::string value = parser.ExpandVariables(name);
        if (value != name) folders.push_back(std::move(value));
    }
    return folders;
}

}  // namespace

// Why destination must not be copied over: it is (as a file, whatever the
// spelling) fifa.fat, an archive or a .bh file of the mounted game, or a
// mounted archive. Empty when it may be.
std::string scnparser::GameFileReason(const std::string& destination) const {
    // A destination that does not exist yet cannot be a game file, so an empty reason lets the
    // copy go ahead.
    if (!platform::FileExists(destination)) return std::string();
    if (!fsDir.empty()) {
        if (platform::SameFile(destination, fsDir + "\\fifa.fat")) return "it is fifa.fat of the game in " + fsDir;
        std::string folder = platform::ExtractFileDir(destination);
        // A bare file name has no folder part; '.' lets SameFile compare the current folder with
        // fsDir.
        if (folder.empty()) folder = ".";
        const std::string name = platform::LowerAZ(platform::ExtractFileName(destination));
        // Only names longer than the extension count: 'x.big' (5 characters) matches, while '.big'
        // alone (4) does not.
        const bool gameFile = (name.size() > 4 && name.compare(name.size() - 4, 4, ".big") == 0) ||
                              (name.size() > 3 && name.compare(name.size() - 3, 3, ".bh") == 0);
        if (gameFile && platform::SameFile(folder, fsDir)) return "it is a file of the game in " + fsDir;
    }
    // Checked also when no game folder is set, so an archive this script mounted is guarded on its
    // own.
    for (const TBigMount& mount : mounts)
        if (platform::SameFile(destination, mount.path)) return "it is the archive " + mount.path + " this script works on";
    return std::string();
}

// The argument is 'destination[|c], source'. The checks run in order (no source, missing source,
// game file, special file), and each one ends the line with a warning.
ControlMarker scnparser::ActionCopy(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    std::string destination = platform::TrimmedField(fields, 0);
    bool compress = false;
    const size_t bar = destination.find('|');
    if (bar != std::string::npos) {
        // Only the exact suffix 'c' asks for compression: 'out.dat | c' gives destination
        // 'out.dat' with compress true; 'out.dat|x' gives a decompressed destination.
        compress = platform::Trim(std::string_view(destination).substr(bar + 1)) == "c";
        destination = platform::Trim(std::string_view(destination).substr(0, bar));
    }
    const std::string source = platform::TrimmedField(fields, 1);
    if (source.empty()) {
        Warn("No source file given for " + destination + ". No file - no copying.");
        return {};
    }
    if (!platform::FileExists(source)) {
        Warn("File " + source + " not found. No file - no copying." + LookedInText(source));
        return {};
    }
    // Runs after the source check, so a missing source is reported first even when the destination
    // is guarded.
    if (const std::string reason = GameFileReason(destination); !reason.empty()) {
        Warn("File " + destination + " is not overwritten - " + reason + ". No copying.");
        return {};
    }
    if (platform::IsSpecialFile(source) || platform::IsSpecialFile(destination)) {
        Warn("No copying from " + source + " to " + destination + " - " +
             platform::IoStatusText(platform::IoStatus::NotRegularFile) + ".");
        return {};
    }
    // The read-only flag is cleared first so an existing read-only destination can be replaced.
    if (platform::FileExists(destination)) {
        Note("File will be overwritten: " + destination);
        platform::ClearReadOnly(destination);
    }
    if (platform::CopyFileReplace(source, destination) == platform::IoStatus::Ok)
        Note("File copied: " + source);
    else
        Warn("Failed to copy: " + source + ". Destination path (" + destination + ") must exists.");
    // Also when the copy failed: an older file at the destination is brought
    // into the form asked for.
    if (compress)
        CompressFile(destination);
    else
        DecompressFile(destination);
    return {};
}

// The whole trimmed argument names one folder; it is not split at commas. An existing folder only
// gets a note.
ControlMarker scnparser::ActionMkdir(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    if (platform::DirectoryExists(folder)) {
        Note(folder + " already exists");
        return {};
    }
    if (platform::CreateDirectoryLevel(folder) == platform::IoStatus::Ok)
        Note(folder + " successfully created");
    else
        Warn(folder + " creation failed");
    return {};
}

// The folders the registry names are passed on, so ProtectedFolderReason can refuse them; a
// refusal ends the line before anything is deleted.
ControlMarker scnparser::ActionRmdir(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    const std::string reason = platform::ProtectedFolderReason(folder, RegistryFolders(*this));
    if (!reason.empty()) {
        Warn("'" + folder + "' is not deleted: " + reason);
        return {};
    }
    if (platform::DeleteFolder(folder))
        Note(folder + " successfully deleted");
    else
        Warn(folder + " deletion failed");
    return {};
}

// The folder is taken as backupDir only after both checks pass. It is then emptied at once, so
// each backup starts from a folder without files.
ControlMarker scnparser::ActionMakeBackup(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    const std::string reason = platform::ProtectedFolderReason(folder, RegistryFolders(*this));
    // The protection warning is given only for a non-empty name of an existing folder; an empty or
    // missing folder gets the general 'invalid' warning below.
    if (!folder.empty() && !reason.empty() && platform::DirectoryExists(folder)) {
        Warn("No backup will be created - the files of '" + folder + "' are not deleted: " + reason);
        return {};
    }
    if (folder.empty() || !platform::DirectoryExists(folder)) {
        Warn("No backup will be created - backup folder is invalid");
        return {};
    }
    backupDir = folder;
    Note("Backup folder is " + folder);
    Note("Backup folder will be cleared from files now!");
    platform::ClearFolder(folder);
    return {};
}
