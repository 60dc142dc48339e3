// String values of the registry under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
// Win32: the real registry (HKEY_LOCAL_MACHINE through the 32-bit view).
// POSIX: the Wine prefix's system.reg and user.reg ($WINEPREFIX or ~/.wine),
// or, where there is no prefix, Karvex's own files of the same format.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"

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
// Reads values as RegReadString does, with the file of a root read once for
// all the look-ups expected of it. POSIX: a pass over a registry file answers
// every expected look-up of its root, in a small buffer however large the
// file; the answers hold while the file is the same one (its identity, size
// and change time, its FileStamp, are looked at before each use), so a value written
// meanwhile, by this run or another program, is read afresh. Win32: every
// read asks the registry itself.
class RegistryReader {
public:
    // A look-up that will come: the next pass over root's file answers it too.
    void Expect(RegRoot root, const std::string& keyPath, const std::string& name);
    RegStatus ReadString(RegRoot root, const std::string& keyPath, const std::string& name, std::string& value);

private:
    struct Answer {
        std::string keyPath, name;
        RegStatus status = RegStatus::NotFound;
        std::string value;
    };
    struct Kept {
        bool valid = false;
        std::string path;  // the file the answers were read from
        FileStamp stamp;   // what it was when read
        std::vector<Answer> answers;
        // The answer to a look-up, if the pass had it; null otherwise.
        const Answer* Find(const std::string& keyPath, const std::string& name) const;
    };
    void Pass(RegRoot root, Kept& kept);
    std::vector<std::pair<std::string, std::string>> expected_[2];  // by RegRoot: key path, value name
    Kept kept_[2];
};

// Creates the key if needed and sets a REG_SZ value.
RegStatus RegWriteString(RegRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value);

// Where the values of root are read from, for messages: empty for the real
// registry (Win32); on POSIX "the registry of the Wine prefix <folder>" or
// "Karvex's own registry file <path> (no Wine prefix at <folder>)".
std::string RegistryPlace(RegRoot root);

}  // namespace platform
