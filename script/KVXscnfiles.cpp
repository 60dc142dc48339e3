// Files and folders, done at once while the script runs: "-cp", "-mkdir",
// "-rmdir", "makebackup".
#include "compress/fifaComprFile.h"
#include "front/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/KVXscnparser.h"

std::string scnparser::UnsafeFolderReason(const std::string& folder) {
    if (platform::Trim(folder).empty()) return "no folder is named";
    const platform::WinPath path = platform::ParseWinPath(folder);
    if (!path.parts.empty()) return "";
    if (path.rooted) return "it is the root of a drive or of the file system";
    return "it is the current folder or one above it";
}

bool scnparser::DeleteFolder(const std::string& path) {
    if (!UnsafeFolderReason(path).empty() || !platform::DirectoryExists(path)) return false;
    return platform::DeleteTree(path) == platform::IoStatus::Ok;
}

void scnparser::ClearFolder(const std::string& folder) {
    if (!UnsafeFolderReason(folder).empty()) return;
    for (const platform::FoundFile& entry : platform::FindFiles(platform::JoinWinPath(folder, "*.*"))) {
        if (entry.isDirectory) continue;  // subfolders and their contents stay
        const std::string path = platform::JoinWinPath(folder, entry.name);
        platform::ClearReadOnly(path);
        platform::DeleteFileAt(path);
    }
}

ControlMarker scnparser::ActionCopy(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    std::string destination = fields.empty() ? std::string() : platform::Trim(fields[0]);
    bool compress = false;
    const size_t bar = destination.find('|');
    if (bar != std::string::npos) {
        compress = platform::Trim(std::string_view(destination).substr(bar + 1)) == "c";
        destination = platform::Trim(std::string_view(destination).substr(0, bar));
    }
    const std::string source = fields.size() >= 2 ? platform::Trim(fields[1]) : std::string();
    if (source.empty()) {
        Warn("No source file given for " + destination + ". No file - no copying.");
        return {};
    }
    if (!platform::FileExists(source)) {
        Warn("File " + source + " not found. No file - no copying.");
        return {};
    }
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

ControlMarker scnparser::ActionMkdir(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    if (platform::CreateDirectoryLevel(folder) == platform::IoStatus::Ok)
        Note(folder + " successfully created");
    else
        Warn(folder + " creation failed");
    return {};
}

ControlMarker scnparser::ActionRmdir(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    const std::string reason = UnsafeFolderReason(folder);
    if (!reason.empty()) {
        Warn("'" + folder + "' is not deleted: " + reason);
        return {};
    }
    if (DeleteFolder(folder))
        Note(folder + " successfully deleted");
    else
        Warn(folder + " deletion failed");
    return {};
}

ControlMarker scnparser::ActionMakeBackup(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    const std::string reason = UnsafeFolderReason(folder);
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
    ClearFolder(folder);
    return {};
}
