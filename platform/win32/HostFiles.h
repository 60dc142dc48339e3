// What the Win32 file services share (internal to the Win32 body).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Files.h"

namespace platform::win32 {

// The program's status for a system error code: the one map of the Win32 body.
IoStatus FromWin32(DWORD err);

inline HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// A DOS device name ("NUL", "con.txt", "COM1") as the last part of a path,
// or a path into the device namespace ("\\.\..."): no file on the disk.
bool NamesDevice(const std::string& path);
// A handle to something that is not a file on a disk (a pipe, a console, a device).
bool NotADiskFile(HANDLE h);
// SHFileOperation wants a list ended by two NULs.
std::string DoubleNul(const std::string& path);
bool IsExistsError(DWORD err);
// "<path>~new", "<path>~new2", ...: the names of work files beside path.
inline constexpr int kMaxWorkNames = 100;
std::string WorkName(const std::string& path, int attempt);

// The mark of a work file: the process that made it and when that started.
struct TWorkMark {
    uint32_t process = 0;
    uint64_t started = 0;
};
// What follows the work file's name in the name of its mark.
std::string MarkTail(const TWorkMark& mark);
// When the process started (a FILETIME); no value when it cannot be had.
std::optional<uint64_t> StartOf(HANDLE process);
// The start time of a process that runs now; 0 when it cannot be had.
uint64_t StartOfRunning(uint32_t id);

}  // namespace platform::win32
