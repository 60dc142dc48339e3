#include "big/fifaBIGnaming.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "platform/WinPath.h"

namespace {

// A byte Windows does not take in a file name (the separators are written as
// "!"; a ":" makes a name unsafe). A NUL byte is kept as it is.
bool IsRefusedByWindows(unsigned char c) { return c != 0 && platform::IsRefusedNameByte(c); }

bool IsDeviceName(const std::string& flat) {
    std::string base = flat.substr(0, flat.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = platform::UpperAZ(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace

// ---- Names of entries as file names

std::string FlatName(const std::string& entryName) {
    std::string flat = entryName;
    for (char& c : flat) {
        if (c == '/' || c == '\\')
            c = '!';
        else if (IsRefusedByWindows(static_cast<unsigned char>(c)))
            c = '_';
    }
    return flat;
}

bool IsUnsafeEntryName(const std::string& entryName) {
    if (entryName.empty()) return true;
    if (entryName.find(':') != std::string::npos) return true;
    size_t start = 0;
    for (;;) {
        size_t slash = entryName.find_first_of("/\\", start);
        std::string part = entryName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string flat = FlatName(entryName);
    if (flat.find_first_not_of(". ") == std::string::npos) return true;
    return IsDeviceName(flat);
}

std::string EscapeEntryName(const std::string& entryName) {
    return platform::EscapeBytes(entryName, [](unsigned char c) { return c < 0x20 || c >= 0x7F || c == '%'; });
}

std::string TDepackNaming::Key(const std::string& fileName) {
    std::string key = platform::LowerAZ(fileName);
    // Windows drops dots and blanks at the end of a file name.
    while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    return key;
}

std::string TDepackNaming::Next(const std::string& entryName, std::string& clashWith) {
    const std::string flat = FlatName(entryName);
    clashWith.clear();
    auto [it, fresh] = given_.try_emplace(Key(flat), entryName);
    if (fresh) return flat;
    clashWith = it->second;
    // "<stem>~<n><extension>": the extension is the part of the last level
    // from its last dot on, unless that dot starts the level.
    const size_t level = flat.rfind('!') == std::string::npos ? 0 : flat.rfind('!') + 1;
    size_t dot = flat.rfind('.');
    if (dot == std::string::npos || dot <= level) dot = flat.size();
    for (int n = 2;; ++n) {
        std::string name = flat.substr(0, dot) + "~" + std::to_string(n) + flat.substr(dot);
        const std::string key = Key(name);
        if (names_.count(key) || given_.count(key)) continue;
        given_.emplace(key, entryName);
        return name;
    }
}
