// Entry names as file names: depacking writes an entry under its flat name,
// and the unpacked folder of a rebuild names every entry so that it comes
// back unchanged.
//
// Unpacked folders ("~list" and one loose file per entry): an entry whose
// name is plain stays under its flat name (every "/" written as "!") and
// the list line is that flat name. An entry whose name would not survive
// that trip (a "!" of its own, "\", ":", control or non-ASCII bytes, a name
// Windows would change or take as a device, a leading "~" or "..", an empty
// or very long name, or one that differs from an earlier entry's only in
// letter case) is stored as the file "~<entry number>" and its list line is
// "~<entry number>:<the exact name>" with "%", control bytes, bytes from 128
// up and DEL written as "%" and two hex digits. BuildFromList reads both
// forms back, so a depack-and-rebuild keeps every name and every byte.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

// The entry name with every "/" written as "!".
std::string FlatName(const std::string& entryName);
// True when extracting the entry under its flat name could write outside the
// target folder or onto a device: an empty name, "\" or ":", a ".." part, a
// flat name of only dots and blanks, or a Windows device name.
bool IsUnsafeEntryName(const std::string& entryName);
// The entry name with "%", control bytes, DEL and bytes from 128 up written
// as "%" and two hex digits (for messages and "~list").
std::string EscapeEntryName(const std::string& entryName);

// One loose file of an unpacked folder.
struct TFolderItem {
    std::string fileName;   // the file's name in the folder
    std::string entryName;  // the entry's name in the archive
};

// Chooses the file names of an unpacked folder, entry by entry, in archive order.
class TFolderNaming {
public:
    // The file name for the entry with this name and number, and its "~list" line.
    TFolderItem Next(const std::string& entryName, int32_t number, std::string& listLine);

private:
    std::unordered_set<std::string> used_;  // lowercased file names already given
};

// Reads one "~list" line back: the plain form (flat name, "!" turned back
// into "/") or the numbered form "~<n>:<escaped name>".
TFolderItem ParseListLine(const std::string& line);
