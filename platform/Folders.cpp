#include "platform/Folders.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform {

std::string UnsafeFolderReason(std::string_view folder) {
    if (TrimView(folder).empty()) return "no folder is named";
    const WinPath path = ParseWinPath(folder);
    if (!path.parts.empty()) return "";
    if (path.rooted) return "it is the root of a drive or of the file system";
    return "it is the current folder or one above it";
}

bool DeleteFolder(const std::string& path) {
    if (!UnsafeFolderReason(path).empty() || !DirectoryExists(path)) return false;
    return DeleteTree(path) == IoStatus::Ok;
}

void ClearFolder(const std::string& folder) {
    if (!UnsafeFolderReason(folder).empty()) return;
    const std::string mask = JoinWinPath(folder, "*.*");
    const std::string prefix = MaskFolderPrefix(mask);
    for (const FoundFile& entry : FindFiles(mask)) {
        if (entry.isDirectory) continue;  // subfolders and their contents stay
        const std::string path = prefix + entry.name;
        ClearReadOnly(path);
        DeleteFileAt(path);
    }
}

bool MoveFolder(const std::string& from, const std::string& to) { return MoveFolderInto(from, to) == IoStatus::Ok; }

bool SamePlace(const std::string& a, const std::string& b) {
    return SameWinPathText(MakeAbsolute(a), MakeAbsolute(b)) || SameFile(a, b);
}

bool SameOrInside(const std::string& path, const std::string& folder) {
    std::string p = MakeAbsolute(path);
    for (size_t level = 0; level < 256 && !p.empty(); ++level) {
        if (SamePlace(p, folder)) return true;
        std::string parent = ExtractFileDir(p);
        if (parent == p) break;
        p = std::move(parent);
    }
    return false;
}

}  // namespace platform
