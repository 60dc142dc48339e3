// Lexical rules for Windows paths, the same on every host: splitting,
// joining, drive detection and normalisation. Nothing here touches a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// A byte no Windows file name may hold: a control byte (NUL included) or
// one of * ? < > | ". The separators and ":" are the path's own business.
bool IsRefusedNameByte(unsigned char c);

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
// The same drive, root and parts after parsing, A-Z case aside.
bool SameWinPathText(std::string_view a, std::string_view b);

// Everything before the last separator ("" when there is none).
std::string ExtractFileDir(std::string_view path);
// Everything after the last separator.
std::string ExtractFileName(std::string_view path);
// dir + "\" + name, without doubling a trailing separator; an empty dir gives name.
std::string JoinWinPath(std::string_view dir, std::string_view name);

// A search mask is a folder part and a pattern ("*" and "?" in the last
// component only). The folder part ends at the last separator, or after the
// drive of a drive-relative mask: "c:*.fsh" searches the current folder of
// drive C:, which this program treats as the root of C: (as it does for
// "c:name"). FindFiles searches the folder part for the pattern.
//
// The text to put before each name FindFiles(mask) returns, so that the
// result names the found entry: the folder part with one backslash at its
// end ("c:\x\" of "c:\x\*.fsh", "sub\" of "sub/*.fsh", "\" of "\*.fsh"),
// the drive alone for a drive-relative mask ("c:" of "c:*.fsh"), empty for
// a mask without a folder part ("*.fsh").
std::string MaskFolderPrefix(std::string_view mask);
// The pattern of a mask: what follows its folder part.
std::string MaskPattern(std::string_view mask);

}  // namespace platform
