// Windows path to host path, the way Wine maps them (internal to the POSIX body).
#pragma once

#include <optional>
#include <string>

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
std::optional<std::string> ResolveHostPath(const std::string& winPath, IoStatus* status = nullptr);

}  // namespace platform::posix
