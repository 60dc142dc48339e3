// Lexical rules for Windows paths, the same on every host: splitting,
// joining, drive detection and normalisation. Nothing here touches a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The parsed form of a Windows path after Wine-style normalisation:
// "/" and "\" both separate, repeated separators collapse, "." parts go,
// ".." removes the previous part (never above the root), an intermediate
// part loses one trailing dot and the last part all trailing dots and blanks.
struct WinPath {
    char drive = 0;        // lowercase drive letter, 0 when the path names none
    bool rooted = false;   // starts at the root of the drive (or of the current drive)
    std::vector<std::string> parts;
    bool valid = true;     // false when a part holds a character no name may hold
};

WinPath ParseWinPath(std::string_view path);

// Everything before the last separator ("" when there is none).
std::string ExtractFileDir(std::string_view path);
// Everything after the last separator.
std::string ExtractFileName(std::string_view path);
// dir + "\" + name, without doubling a trailing separator; an empty dir gives name.
std::string JoinWinPath(std::string_view dir, std::string_view name);

}  // namespace platform
