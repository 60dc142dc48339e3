/*
 * Decides whether a folder may be deleted or emptied as a whole: first by its text alone, then,
 * for ProtectedFolderReason, by looking at the disk for game files, folders the caller keeps, the
 * user's own folders named by the environment and the roots of drives. DeleteFolder and
 * ClearFolder apply only the text rule before they act. SamePlace and SameOrInside compare paths
 * both as absolute text and as the same file on the disk. Each reason is readable text, and an
 * empty one means the folder is allowed.
 */
#include "platform/Folders.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform {

std::string UnsafeFolderReason(std::string_view folder) {
    // A path with a named part below its root passes; with none left, a rooted path is a bare root
    // such as "C:\" or "/", and an unrooted one is the current folder or one above it.
    if (TrimView(folder).empty()) return "no folder is named";
    const WinPath path = ParseWinPath(folder);
    if (!path.parts.empty()) return "";
    if (path.rooted) return "it is the root of a drive or of the file system";
    return "it is the current folder or one above it";
}

namespace {

// A folder the environment names, in the form this host's paths take: under
// Wine a Unix path ("/home/x") is reached through drive Z:.
std::string EnvFolder(const std::string& variable) {
    const std::string value = GetEnv(variable);
    if (value.empty()) return value;
    // Under Wine a HOME of "/home/x" becomes "Z:/home/x", so that later comparisons use the same
    // drive form as the folder being checked.
    if (HostIsWindows() && value.front() == '/') return "Z:" + value;
    return value;
}

// The user's own folders: home and profile, with their Documents and
// Desktop, and the Wine prefix (with its drive C:).
std::vector<std::pair<std::string, std::string>> UserFolders() {
    std::vector<std::pair<std::string, std::string>> folders;
    // Both variables are tried, so a host that sets both protects both sets of folders;
    // "Documents" and "My Documents" give the same reason.
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        const std::string home = EnvFolder(variable);
        if (home.empty()) continue;
        folders.push_back({home, "it is the user's home folder"});
        folders.push_back({JoinWinPath(home, "Documents"), "it is the user's Documents folder"});
        folders.push_back({JoinWinPath(home, "My Documents"), "it is the user's Documents folder"});
        folders.push_back({JoinWinPath(home, "Desktop"), "it is the user's Desktop folder"});
    }
    std::string prefix = EnvFolder("WINEPREFIX");
    const std::string home = EnvFolder("HOME");
    // Without WINEPREFIX the prefix is taken to be .wine under HOME.
    if (prefix.empty() && !home.empty()) prefix = JoinWinPath(home, ".wine");
    if (!prefix.empty()) {
        folders.push_back({prefix, "it is the Wine prefix"});
        folders.push_back({JoinWinPath(prefix, "drive_c"), "it is the root of a drive"});
    }
    return folders;
}

bool HoldsGame(const std::string& folder) {
    return FileExists(JoinWinPath(folder, "fifa.fat")) || !FindFiles(JoinWinPath(folder, "zdata_*.big")).empty();
}

}  // namespace

std::string ProtectedFolderReason(const std::string& folder, const std::vector<std::string>& keep) {
    // The check on text alone runs first, so a bare root or an empty name is refused before any
    // disk access.
    if (std::string reason = UnsafeFolderReason(folder); !reason.empty()) return reason;
    if (HoldsGame(folder)) return "it holds a game (fifa.fat or zdata_*.big)";
    // Blank entries of keep are skipped rather than compared.
    for (const std::string& kept : keep)
        if (!TrimView(kept).empty() && SamePlace(folder, kept))
            return "it is a folder the registry names: a game's install folder or the user's documents";
    for (const auto& [place, reason] : UserFolders())
        if (SamePlace(folder, place)) return reason;
    // The root of a drive reached by another spelling ("C:\windows\..").
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (DirectoryExists(root) && SameFile(folder, root)) return "it is the root of a drive or of the file system";
    }
    if (SameFile(folder, "/")) return "it is the root of a drive or of the file system";
    return std::string();
}

bool DeleteFolder(const std::string& path) {
    // Only the text rule and the folder's existence are checked here, not ProtectedFolderReason; a
    // caller that needs the stricter check makes it first.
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
        // The read-only mark is cleared so the delete can succeed. Neither result is checked, so a
        // file that stays is skipped and the loop goes on.
        ClearReadOnly(path);
        DeleteFileAt(path);
    }
}

bool MoveFolder(const std::string& from, const std::string& to) { return MoveFolderInto(from, to) == IoStatus::Ok; }

bool SamePlace(const std::string& a, const std::string& b) {
    // The text comparison also matches places that do not exist yet; SameFile catches links and
    // other spellings of existing ones.
    return SameWinPathText(MakeAbsolute(a), MakeAbsolute(b)) || SameFile(a, b);
}

bool SameOrInside(const std::string& path, const std::string& folder) {
    std::string p = MakeAbsolute(path);
    // Walks upward at most 256 levels and stops at a root, where the parent equals the path. For
    // example, "C:\a\b" inside "C:\a" fails at "C:\a\b" and then matches at "C:\a".
    for (size_t level = 0; level < 256 && !p.empty(); ++level) {
        if (SamePlace(p, folder)) return true;
        std::string parent = ExtractFileDir(p);
        if (parent == p) break;
        p = std::move(parent);
    }
    return false;
}

}  // namespace platform
