// Windows path to host path, the way Wine maps them (internal to the POSIX body).
#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"

namespace platform::posix {

// The Wine prefix folder: $WINEPREFIX without trailing "/", else $HOME/.wine.
std::string WinePrefix();

// Resolves a Windows path against the disk. Every existing component is taken
// with its exact spelling, else the first name in byte order that equals it
// without regard to case. A missing last component keeps its spelling (so the
// result can be created); a missing drive or intermediate folder fails with
// NotFound.
std::optional<std::string> ResolveHostPath(const std::string& winPath, IoStatus* status = nullptr);

}  // namespace platform::posix
