// Whole folders: deleting, emptying and moving them, and telling where a
// folder lies relative to another. Built on the services of Files.h, so the
// same on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Why a folder must not be deleted or emptied as a whole: it names no
// folder (an empty text, the root of a drive or of the file system, the
// current folder or one above it). Empty when it may be. Looks at the text
// only.
std::string UnsafeFolderReason(std::string_view folder);

// Why a folder must not be deleted or emptied as a whole, the disk looked at
// too: what UnsafeFolderReason says, or it holds a game (fifa.fat or a
// zdata_*.big), or it is one of `keep` (a game's install folder from the
// registry, the user's documents folder), the user's home, profile,
// Documents or Desktop folder, the root of a drive or the Wine prefix.
// Folders are compared as places (SamePlace), not as spellings. Empty when
// it may be.
std::string ProtectedFolderReason(const std::string& folder, const std::vector<std::string>& keep);

// Deletes a folder with everything in it, without asking; true on success.
// Refuses what UnsafeFolderReason refuses, and anything that is not a folder.
bool DeleteFolder(const std::string& path);
// Deletes every file directly inside folder, read-only ones included;
// subfolders and their contents stay. Refuses what UnsafeFolderReason
// refuses. Nothing is reported.
void ClearFolder(const std::string& folder);
// Moves the folder from into the folder to, under its own name, merging
// with a folder of that name there and replacing its files; true on success.
bool MoveFolder(const std::string& from, const std::string& to);

// Two spellings of the same place: the same absolute path, letter case
// aside, or the same existing file or folder reached by another path.
bool SamePlace(const std::string& a, const std::string& b);
// path is folder or lies somewhere below it.
bool SameOrInside(const std::string& path, const std::string& folder);

}  // namespace platform
