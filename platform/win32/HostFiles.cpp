#include "platform/win32/HostFiles.h"

#include <cstdio>

#include "platform/SafeWrite.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform::win32 {

IoStatus FromWin32(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            return IoStatus::NotFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_DIR_NOT_EMPTY:
            return IoStatus::Exists;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return IoStatus::SharingViolation;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return IoStatus::AccessDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return IoStatus::NoSpace;
        default:
            return IoStatus::Other;
    }
}

// A DOS device name ("NUL", "con.txt", "COM1") as the last part of a path,
// or a path into the device namespace ("\\.\..."): no file on the disk.
bool NamesDevice(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
    std::string name = LowerAZ(ExtractFileName(path));
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
    if (name == "con" || name == "prn" || name == "aux" || name == "nul" || name == "conin$" || name == "conout$")
        return true;
    return name.size() == 4 && (name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

// A handle to something that is not a file on a disk (a pipe, a console, a device).
bool NotADiskFile(HANDLE h) { return GetFileType(h) != FILE_TYPE_DISK; }

// SHFileOperation wants a list ended by two NULs.
std::string DoubleNul(const std::string& path) {
    std::string s = path;
    s.push_back('\0');
    s.push_back('\0');
    return s;
}

bool IsExistsError(DWORD err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }

// "<path>~new", "<path>~new2", ...: the names of work files beside path.
std::string WorkName(const std::string& path, int attempt) {
    std::string name = path + std::string(kNewFileSuffix);
    if (attempt > 1) name += std::to_string(attempt);
    return name;
}

std::string MarkTail(const TWorkMark& mark) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%lu-%016llx", kWorkFileMarkTag, static_cast<unsigned long>(mark.process),
                  static_cast<unsigned long long>(mark.started));
    return tail;
}

std::optional<uint64_t> StartOf(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
    return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The start time of a process that runs now; 0 when it cannot be had.
uint64_t StartOfRunning(uint32_t id) {
    if (id == GetCurrentProcessId()) return StartOf(GetCurrentProcess()).value_or(0);
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!p) return 0;
    DWORD code = 0;
    const uint64_t started = GetExitCodeProcess(p, &code) && code == STILL_ACTIVE ? StartOf(p).value_or(0) : 0;
    CloseHandle(p);
    return started;
}

}  // namespace platform::win32
