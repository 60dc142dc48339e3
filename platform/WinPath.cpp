/*
 * Parses and compares Windows path text and splits masks and paths, without touching a disk.
 * ParseWinPath reads a drive, a root mark and normalised parts, and SameWinPathText compares two
 * such parses part by part, ignoring A-Z case. MaskFolderPrefix and MaskPattern both cut at the
 * index MaskPatternStart finds, so a prefix and its pattern split the mask at the same place.
 */
#include "platform/WinPath.h"

#include "platform/Text.h"

namespace platform {

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool IsRefusedNameByte(unsigned char c) {
    if (c < 32) return true;
    switch (c) {
        case '*': case '?': case '<': case '>': case '|': case '"':
            return true;
        default:
            return false;
    }
}

WinPath ParseWinPath(std::string_view path) {
    WinPath out;
    size_t i = 0;
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        // ORing 0x20 lowercases an ASCII letter: 'C' (0x43) becomes 'c' (0x63), and a lowercase
        // letter stays as it is.
        out.drive = static_cast<char>(path[0] | 0x20);
        i = 2;
    }
    // A separator at the start or right after the drive marks the path rooted, while "c:x" stays
    // unrooted.
    if (i < path.size() && IsPathSeparator(path[i])) out.rooted = true;

    std::vector<std::string> raw;
    std::string current;
    // Running i up to size flushes the last part, and empty parts from repeated separators are
    // dropped, so "a//b" gives two parts.
    for (; i <= path.size(); ++i) {
        if (i == path.size() || IsPathSeparator(path[i])) {
            if (!current.empty()) raw.push_back(current);
            current.clear();
        } else {
            current.push_back(path[i]);
        }
    }
    for (size_t k = 0; k < raw.size(); ++k) {
        std::string part = raw[k];
        if (part == ".") continue;
        if (part == "..") {
            // A ".." with nothing before it is dropped, so the path never climbs above where it
            // starts.
            if (!out.parts.empty()) out.parts.pop_back();
            continue;
        }
        bool last = k + 1 == raw.size();
        // Only the last part loses every trailing dot and blank: "a..\b. ." gives the parts "a."
        // and "b".
        if (last) {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        } else if (!part.empty() && part.back() == '.') {
            part.pop_back();
        }
        // A last part made only of dots and blanks, such as ". .", is empty after trimming and is
        // dropped.
        if (part.empty()) continue;
        for (unsigned char c : part)
            if (IsRefusedNameByte(c)) out.valid = false;
        out.parts.push_back(part);
    }
    return out;
}

bool SameWinPathText(std::string_view a, std::string_view b) {
    const WinPath pa = ParseWinPath(a);
    const WinPath pb = ParseWinPath(b);
    if (pa.drive != pb.drive || pa.rooted != pb.rooted || pa.parts.size() != pb.parts.size()) return false;
    for (size_t i = 0; i < pa.parts.size(); ++i)
        if (!EqualsNoCase(pa.parts[i], pb.parts[i])) return false;
    return true;
}

std::string ExtractFileDir(std::string_view path) {
    size_t pos = path.find_last_of("\\/");
    if (pos == std::string_view::npos) return {};
    return std::string(path.substr(0, pos));
}

std::string ExtractFileName(std::string_view path) {
    size_t pos = path.find_last_of("\\/");
    if (pos == std::string_view::npos) return std::string(path);
    return std::string(path.substr(pos + 1));
}

namespace {
// Where the pattern of a mask starts.
size_t MaskPatternStart(std::string_view mask) {
    const size_t sep = mask.find_last_of("\\/");
    if (sep != std::string_view::npos) return sep + 1;
    // With no separator, a leading drive letter and colon end the folder part, so the pattern of
    // "c:*.fsh" starts at 2.
    if (mask.size() >= 2 && IsLetter(mask[0]) && mask[1] == ':') return 2;
    return 0;
}
}  // namespace

std::string MaskFolderPrefix(std::string_view mask) {
    const size_t start = MaskPatternStart(mask);
    if (start == 0 || !IsPathSeparator(mask[start - 1])) return std::string(mask.substr(0, start));
    return std::string(mask.substr(0, start - 1)) + "\\";
}

std::string MaskPattern(std::string_view mask) { return std::string(mask.substr(MaskPatternStart(mask))); }

std::string JoinWinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (!IsPathSeparator(out.back())) out += '\\';
    out += name;
    return out;
}

}  // namespace platform
