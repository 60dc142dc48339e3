#include "platform/RunLock.h"

#include <windows.h>

#include "platform/WinPath.h"

namespace platform {

namespace {

// The lock covers one byte far past anything written, so that the file's
// text stays readable by the run that is turned away.
constexpr DWORD kLockOffsetHigh = 1;

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string ReadAll(HANDLE h) {
    std::string text;
    char buffer[512];
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < 4096)
        text.append(buffer, got);
    return text;
}

IoStatus FromWin32(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return IoStatus::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return IoStatus::AccessDenied;
        case ERROR_SHARING_VIOLATION: return IoStatus::SharingViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return IoStatus::NoSpace;
        default: return IoStatus::Other;
    }
}

}  // namespace

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

RunLock::~RunLock() { Release(); }

RunLock::RunLock(RunLock&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

RunLock RunLock::Acquire(const std::string& folder, const std::string& description, Result* result,
                         std::string* holder, IoStatus* status) {
    RunLock lock;
    const std::string path = JoinWinPath(folder, kRunLockName);
    HANDLE h = INVALID_HANDLE_VALUE;
    // A lock file being removed by the run that released it cannot be
    // opened for a moment (delete pending): try again shortly.
    for (int attempt = 0; attempt < 50; ++attempt) {
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
        Sleep(20);
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (result) *result = Result::Failed;
        if (status) *status = FromWin32(GetLastError());
        return lock;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (holder) *holder = ReadAll(h);
        CloseHandle(h);
        if (result) *result = Result::Busy;
        if (status) *status = IoStatus::SharingViolation;
        return lock;
    }
    const std::string text = description + "\r\n";
    DWORD written = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    lock.handle_ = reinterpret_cast<intptr_t>(h);
    lock.path_ = path;
    if (result) *result = Result::Held;
    if (status) *status = IoStatus::Ok;
    return lock;
}

void RunLock::Release() {
    if (handle_ == -1) return;
    DeleteFileA(path_.c_str());
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(H(handle_), 0, 1, 0, &at);
    CloseHandle(H(handle_));
    handle_ = -1;
}

}  // namespace platform
