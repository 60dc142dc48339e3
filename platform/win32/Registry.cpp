/*
 * Reads and writes string values under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, opening the
 * local-machine root through its 32-bit view. RegistryReader forwards each read to RegReadString,
 * and its Expect does nothing. RegistryPlace returns an empty string.
 */
#include <windows.h>

#include <vector>

#include "platform/Registry.h"

namespace platform {

namespace {
HKEY RootKey(RegRoot root) { return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
// The 32-bit games and their installers write HKLM through the 32-bit view.
REGSAM View(RegRoot root) { return root == RegRoot::LocalMachine ? KEY_WOW64_32KEY : 0; }
}  // namespace

RegStatus RegReadString(RegRoot root, const std::string& keyPath, const std::string& name,
                        std::string& value) {
    // The value is cleared first, so every failure leaves it empty.
    value.clear();
    HKEY key;
    if (RegOpenKeyExA(RootKey(root), keyPath.c_str(), 0, KEY_READ | View(root), &key) != ERROR_SUCCESS)
        return RegStatus::NotFound;
    DWORD type = 0, size = 0;
    // This first query passes no buffer, which fetches only the type and the byte size.
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        return RegStatus::NotFound;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        RegCloseKey(key);
        return RegStatus::NotText;
    }
    // One extra zeroed byte covers a stored string that lacks its own terminating NUL.
    std::vector<char> data(size + 1, '\0');
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return RegStatus::NotFound;
    value.assign(data.data(), std::min<size_t>(size, data.size()));
    size_t nul = value.find('\0');
    // Cutting at the first NUL drops the terminator and anything stored after it.
    if (nul != std::string::npos) value.resize(nul);
    return RegStatus::Ok;
}

void RegistryReader::Expect(RegRoot, const std::string&, const std::string&) {}

RegStatus RegistryReader::ReadString(RegRoot root, const std::string& keyPath, const std::string& name,
                                     std::string& value) {
    return RegReadString(root, keyPath, name, value);
}

RegStatus RegWriteString(RegRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value) {
    HKEY key;
    // The key is created when it does not exist yet.
    if (RegCreateKeyExA(RootKey(root), keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View(root), nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return RegStatus::Failed;
    // The size counts the terminating NUL as part of the REG_SZ data.
    LONG rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? RegStatus::Ok : RegStatus::Failed;
}

std::string RegistryPlace(RegRoot) { return std::string(); }

}  // namespace platform
