// Files and folders, done at once while the script runs: "-cp", "-mkdir",
// "-rmdir", "makebackup".
#include "log/Karvexlog.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

ControlMarker scnparser::ActionCopy(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    std::string destination = platform::TrimmedField(fields, 0);
    bool compress = false;
    const size_t bar = destination.find('|');
    if (bar != std::string::npos) {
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
    const std::string reason = platform::UnsafeFolderReason(folder);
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

ControlMarker scnparser::ActionMakeBackup(const TActionLine& line) {
    const std::string folder = platform::Trim(line.argument);
    const std::string reason = platform::UnsafeFolderReason(folder);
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
