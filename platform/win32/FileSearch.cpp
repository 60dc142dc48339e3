/*
 * Wraps the Win32 file, folder and environment services the platform layer needs: a wildcard
 * listing sorted by name, the current directory, absolute paths, the temporary folder, uniquely
 * named temporary folders, and environment variables. Each call stands alone and keeps no state of
 * its own; only the process-wide current directory and environment are shared. Results go into
 * fixed buffers, and one that does not fit comes back empty, except in MakeAbsolute, which returns
 * the path unchanged.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "platform/win32/HostFiles.h"

namespace platform {

using win32::FromWin32;

// Skips "." and ".."; a mask that matches nothing gives an empty list. Names are sorted by byte,
// so "B" comes before "a".
std::vector<FoundFile> FindFiles(const std::string& mask) {
    std::vector<FoundFile> found;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(mask.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        found.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &data));
    FindClose(h);
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return found;
}

std::string CurrentDirectory() {
    char buf[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // A result of sizeof buf or more is the size the buffer would need, not a copied path.
    if (n == 0 || n >= sizeof buf) return {};
    return std::string(buf, n);
}

IoStatus ChangeCurrentDirectory(const std::string& path) {
    return SetCurrentDirectoryA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

std::string MakeAbsolute(const std::string& path) {
    char buf[MAX_PATH * 4];
    // An empty path is resolved as ".", giving the current directory.
    DWORD n = GetFullPathNameA(path.empty() ? "." : path.c_str(), sizeof buf, buf, nullptr);
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

std::string TemporaryFolder() {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) return {};
    std::string dir(base, n);
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::string MakeTempDirectory(const std::string& prefix) {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) return {};
    // Each retry moves the tick part by 7919, so a taken name leads to another one. Only an
    // existing name is retried; any other error returns empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string dir = std::string(base) + prefix + std::to_string(GetCurrentProcessId()) + "_" +
                          std::to_string(GetTickCount() + static_cast<DWORD>(attempt) * 7919u);
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool HostIsWindows() { return true; }

std::string GetEnv(const std::string& name) {
    char buf[32768];
    DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return {};
    return std::string(buf, n);
}

void SetEnv(const std::string& name, const std::string& value) {
    // An empty value passes null, which removes the variable.
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

}  // namespace platform
