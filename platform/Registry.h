// String values of the registry under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
// Win32: the real registry (HKEY_LOCAL_MACHINE through the 32-bit view).
// POSIX: the Wine prefix's system.reg and user.reg ($WINEPREFIX or ~/.wine),
// or, where there is no prefix, Karvex's own files of the same format.
#pragma once

#include <string>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser };

enum class [[nodiscard]] RegStatus {
    Ok,
    NotFound,       // no such key or value
    NotText,        // the value exists but is not a string
    ServerRunning,  // a Wine server holds the prefix: writing now would be lost
    Failed          // the key or file could not be created or written
};

// Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded) up to its first NUL.
RegStatus RegReadString(RegRoot root, const std::string& keyPath, const std::string& name,
                        std::string& value);
// Creates the key if needed and sets a REG_SZ value.
RegStatus RegWriteString(RegRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value);

// Where the values of root are read from, for messages: empty for the real
// registry (Win32); on POSIX "the registry of the Wine prefix <folder>" or
// "Karvex's own registry file <path> (no Wine prefix at <folder>)".
std::string RegistryPlace(RegRoot root);

}  // namespace platform
