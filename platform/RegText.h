// Wine's registry text format (system.reg, user.reg): reading a value and
// setting a string value while keeping every other byte of the file.
// Pure functions over the file's bytes; the POSIX registry body uses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system code page of the program's text (Windows-1252, as under Wine in
// an English locale) to UTF-16 code units and back; characters the code page
// lacks become '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);

enum class RegTextKind { String, ExpandString, Other };

struct [[nodiscard]] RegTextValue {
    bool found = false;
    RegTextKind kind = RegTextKind::Other;
    std::u16string data;  // string data up to the first NUL (String, ExpandString)
};

// True when the first line is Wine's header.
bool RegTextHeaderOk(std::string_view file);
// The "#arch=" word before the first key ("win32", "win64" or "").
std::string RegTextArch(std::string_view file);

// keyPath uses "\" between levels; key and value names compare without regard to case.
// An empty name is the key's default value ("@").
bool RegTextKeyExists(std::string_view file, std::u16string_view keyPath);
RegTextValue RegTextFind(std::string_view file, std::u16string_view keyPath, std::u16string_view name);
// The value in the first of keyPaths, in their order, that has it; the file
// is read through once for all of them.
RegTextValue RegTextFindFirst(std::string_view file, const std::vector<std::u16string>& keyPaths,
                              std::u16string_view name);

// The file with the string value set: an existing value's line is replaced
// (keeping the spelling of its name), a new value goes after the last line of
// its key's section, a missing key is appended as a new section stamped with
// unixTime. Every other byte stays as it was.
std::string RegTextSetString(std::string_view file, std::u16string_view keyPath,
                             std::u16string_view name, std::u16string_view value, int64_t unixTime);

// Escaping as Wine writes it (non-ASCII always as 4-digit "\x").
std::string RegTextEscape(std::u16string_view text, bool keyName);

}  // namespace platform
