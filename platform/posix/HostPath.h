// Windows path to host path, the way Wine maps them (internal to the POSIX body).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/FolderListings.h"
#include "platform/Files.h"

namespace platform::posix {

// The Wine prefix folder: $WINEPREFIX without trailing "/", else $HOME/.wine.
std::string WinePrefix();

// A name of the program's own form (Windows-1252) as the host spells it
// (UTF-8), as Wine maps the names of a Windows program: ASCII and text that
// is already valid UTF-8 stay as they are.
std::string HostName(const std::string& name);
// A host name (UTF-8) in the program's own form, when that form holds every
// character of it; else the host bytes unchanged.
std::string ProgramName(const std::string& hostName);

// Resolves a Windows path against the disk. Every existing component is taken
// with its exact spelling, else the first name in byte order that equals it
// without regard to case. A missing last component keeps its spelling (so the
// result can be created); a missing drive or intermediate folder fails with
// NotFound. Names are looked up as HostName spells them first; a path that
// exists only under the given bytes themselves is found under those.
//
// With listings, folders are looked up in the listings it keeps; lastName
// (when given) then tells whether the last name was looked up in a kept
// listing, so that a file created there can be reported to it.
struct ListedName {
    bool listed = false;  // the last name was looked up in a kept listing of folder
    bool absent = false;  // and no entry of that name in any case was there
    std::string folder;   // the host folder
};
//
// seen (when given) keeps the lstat that found the returned path, or that
// found nothing at it, when the resolution made one; the caller looks at the
// path itself otherwise.
struct SeenHost {
    bool seen = false;    // st is an lstat of the path
    bool absent = false;  // an lstat of the path found no entry there
    struct stat st{};
};
std::optional<std::string> ResolveHostPath(const std::string& winPath, IoStatus* status = nullptr,
                                           FolderListings* listings = nullptr, ListedName* lastName = nullptr,
                                           SeenHost* seen = nullptr);
// A stat of a resolved path, which follows a link: the resolution's own
// lstat when it made one of a name that is no link (or found nothing
// there), else a new stat.
bool StatResolved(const std::string& host, const SeenHost& seen, struct stat& st);

}  // namespace platform::posix
