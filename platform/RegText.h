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

// A key as a section header writes it when Wine wrote it plainly: levels
// joined by an escaped "\\\\", every unit printable ASCII, in lower case;
// caseBits has 0x20 where text has a letter. Empty text when the key has a
// unit that Wine would escape, so no such header stands for it.
struct PlainHeader {
    std::string text;
    std::string caseBits;
};

// Several look-ups answered in one pass over the file, which may come in
// parts: each part whole lines, the first from the file's start, every
// later one starting where CutPoint cut the text before it. The answers are
// those RegTextFindFirst gives for the whole file.
class RegTextSearch {
public:
    // A look-up as RegTextFindFirst takes it; its number for Result.
    size_t Add(const std::vector<std::u16string>& keyPaths, std::u16string_view name);
    void Feed(std::string_view part, bool first);
    RegTextValue Result(size_t lookup) const;
    // Where text may be cut into parts: the start of its last line that a
    // walk over the whole file surely takes for a section header; 0 when
    // there is none.
    static size_t CutPoint(std::string_view text);

private:
    struct Key {
        std::u16string folded;
        PlainHeader plain;
    };
    struct Lookup {
        std::vector<size_t> keys;  // into keys_, in the look-up's order
        std::u16string name;
        std::vector<RegTextValue> found;  // by key, the last section's value
    };
    size_t KeyOf(std::string_view s, size_t i) const;
    std::vector<Key> keys_;  // every look-up's keys, each once
    std::vector<Lookup> lookups_;
};

// The file with the string value set: an existing value's line is replaced
// (keeping the spelling of its name), a new value goes after the last line of
// its key's section, a missing key is appended as a new section stamped with
// unixTime. Every other byte stays as it was.
std::string RegTextSetString(std::string_view file, std::u16string_view keyPath,
                             std::u16string_view name, std::u16string_view value, int64_t unixTime);

// Escaping as Wine writes it (non-ASCII always as 4-digit "\x").
std::string RegTextEscape(std::u16string_view text, bool keyName);

}  // namespace platform
