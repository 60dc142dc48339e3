// Entry names as file names: depacking writes an entry under its flat name
// (a second entry of the same file name under a numbered one).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The entry name with every "/" and every "\" (how other tools separate
// levels) written as "!", and every byte a Windows file name cannot hold (a
// control byte, < > " | ? *) as "_", so that the file can be made on every
// disk. The game's own names hold none of those bytes.
std::string FlatName(const std::string& entryName);
// True when extracting the entry under its flat name could write outside the
// target folder or onto a device: an empty name, a ":" (a drive letter), a
// ".." part between separators ("/" or "\"), a flat name of only dots and
// blanks, or a Windows device name. A leading separator is harmless: it
// becomes a leading "!" of the flat name.
bool IsUnsafeEntryName(const std::string& entryName);

// Chooses the file names of a depacked folder: each entry's flat name,
// except where it would be the file name an earlier entry got (names that
// differ only in letter case, or in "/" against "\" or "!", are one file on
// Windows): that entry gets "<name>~<n><extension>", n from 2 up, the first
// that no entry of the archive has and no entry got before.
class TDepackNaming {
public:
    // The entries of the archive, in archive order.
    template <class List>
    explicit TDepackNaming(const List& entries) {
        for (const auto& e : entries) names_.insert(Key(FlatName(e.name)));
    }
    // The file name for the next entry. When it is not the entry's flat name,
    // clashWith is the name of the earlier entry that got that one.
    std::string Next(const std::string& entryName, std::string& clashWith);

private:
    // Two file names are one file on Windows when their keys are equal.
    static std::string Key(const std::string& fileName);

    std::unordered_set<std::string> names_;                // keys of every entry's flat name
    std::unordered_map<std::string, std::string> given_;  // key of a file name given -> its entry's name
};
// The entry name with "%", control bytes, DEL and bytes from 128 up written
// as "%" and two hex digits (for messages).
std::string EscapeEntryName(const std::string& entryName);

