#include "platform/RunLock.h"

#include <windows.h>

#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/win32/HostFiles.h"

namespace platform {

using win32::FromWin32;

namespace {

// How often the name is looked at again when what stands there changes
// under this run (a lock file being removed, or not yet written), with a
// short pause between looks.
constexpr int kAttempts = 50;

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

OVERLAPPED LockedByte() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kRunLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(kRunLockOffset >> 32);
    return at;
}

bool LockByte(HANDLE h) {
    OVERLAPPED at = LockedByte();
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

std::string ReadAll(HANDLE h) {
    std::string text;
    char buffer[512];
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < 4096)
        text.append(buffer, got);
    return text;
}

// The text of a lock file, made durable: a lock file that a power cut left
// empty would no longer be known as ours.
bool WriteText(HANDLE h, const std::string& text) {
    DWORD written = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!SetEndOfFile(h)) return false;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
        return false;
    return FlushFileBuffers(h) != 0;
}

// The full path the system has for an open file or folder, links resolved;
// empty when it cannot tell.
std::string FinalPath(HANDLE h) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof buffer) return {};
    return LowerAZ(std::string(buffer, n));
}

// Whether the open file h is a plain file that stands in folder under the
// lock file's own name, reached through no link: not a folder, not a
// reparse point, one name only, and the system's full path of it is the
// folder's with the lock file's name. Wine shows a Unix symbolic link as the
// file it points to, with no reparse point; its full path is the target's.
bool IsPlainFileAtName(HANDLE h, const std::string& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (info.nNumberOfLinks != 1) return false;
    HANDLE dir = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return false;
    std::string expected = FinalPath(dir);
    CloseHandle(dir);
    if (expected.empty()) return false;
    if (expected.back() != '\\') expected += '\\';
    return FinalPath(h) == expected + kRunLockName;
}

// Removes the file that the open handle held stands for, at path: a second
// handle with the right to delete marks it to go once both are closed.
// Nothing is removed when path no longer names that file. The lock file's
// own handle asks no such right, so that other programs, which do not share
// it, can still read the file while a run holds it.
void RemoveHeldFile(HANDLE held, const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION mine{}, named{};
    if (GetFileInformationByHandle(held, &mine) && GetFileInformationByHandle(h, &named) &&
        mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber && mine.nFileIndexHigh == named.nFileIndexHigh &&
        mine.nFileIndexLow == named.nFileIndexLow) {
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(h);
}

enum class Made { Yes, Exists, Busy, Failed };

// Creates the lock file exclusively and locks and writes it at once (a run
// that meets it empty waits for its text).
Made MakeLockFile(const std::string& path, const std::string& text, HANDLE* made, DWORD* err) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *err = GetLastError();
        return *err == ERROR_FILE_EXISTS || *err == ERROR_ALREADY_EXISTS ? Made::Exists : Made::Failed;
    }
    if (!LockByte(h)) {
        // Another run opened the new file and locked it first: it is theirs now.
        CloseHandle(h);
        return Made::Busy;
    }
    if (!WriteText(h, text)) {
        *err = GetLastError();
        RemoveHeldFile(h, path);
        CloseHandle(h);
        return Made::Failed;
    }
    *made = h;
    return Made::Yes;
}

}  // namespace

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

RunLock RunLock::Acquire(const std::string& folder, const std::string& description, Result* result,
                         std::string* holder, IoStatus* status) {
    auto report = [&](Result r, IoStatus s) {
        if (result) *result = r;
        if (status) *status = s;
    };
    auto finish = [&](Result r, IoStatus s) {
        report(r, s);
        return RunLock();
    };
    auto close = [](HANDLE h) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    const std::string path = JoinWinPath(folder, kRunLockName);
    const std::string text = description + "\r\n";
    std::string left;  // what the lock file of a killed run said
    // What stood at the name when the attempts ran out.
    Result lastSeen = Result::Failed;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool last = attempt == kAttempts - 1;
        HANDLE h = INVALID_HANDLE_VALUE;
        DWORD err = 0;
        const Made made = MakeLockFile(path, text, &h, &err);
        if (made == Made::Busy) {
            if (holder) holder->clear();
            return finish(Result::Busy, IoStatus::SharingViolation);
        }
        if (made == Made::Failed) {
            // A lock file being removed by the run that released it cannot be
            // made again for a moment (delete pending).
            if (err == ERROR_ACCESS_DENIED && !last) {
                Sleep(20);
                continue;
            }
            return finish(Result::Failed, FromWin32(err));
        }
        if (made == Made::Yes) {
            RunLock lock;
            lock.handle_ = reinterpret_cast<intptr_t>(h);
            lock.path_ = path;
            lock.leftBy_ = std::move(left);
            report(Result::Held, IoStatus::Ok);
            return lock;
        }

        // Something stands at the name. It is opened as itself, not as what a
        // link there points to, and looked at before any byte of it is written.
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            err = GetLastError();
            // A lock file of ours is never read-only.
            const DWORD attributes = GetFileAttributesA(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)))
                return finish(Result::NotOurs, IoStatus::Exists);
            // Removed meanwhile, or being removed; a name that stays taken by
            // nothing that opens (a link to nowhere) is not ours.
            if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_ACCESS_DENIED) {
                lastSeen = err == ERROR_ACCESS_DENIED ? Result::Failed : Result::NotOurs;
                Sleep(20);
                continue;
            }
            return finish(Result::Failed, FromWin32(err));
        }
        if (!IsPlainFileAtName(h, folder)) {
            close(h);
            return finish(Result::NotOurs, IoStatus::Exists);
        }
        // A run writes its text just after making the file.
        LARGE_INTEGER size{};
        if (GetFileSizeEx(h, &size) && size.QuadPart == 0 && !last) {
            close(h);
            Sleep(20);
            continue;
        }
        if (!LockByte(h)) {
            if (holder) *holder = ReadAll(h);
            close(h);
            return finish(Result::Busy, IoStatus::SharingViolation);
        }
        std::string found = ReadAll(h);
        if (!IsRunLockText(found)) {
            close(h);  // the lock goes with the handle
            return finish(Result::NotOurs, IoStatus::Exists);
        }
        // The lock file of a run that was killed. It is removed while this
        // run holds it and made anew: a run that opened it meanwhile finds it
        // gone, or being removed, once it gets the lock.
        left = std::move(found);
        RemoveHeldFile(h, path);
        close(h);
    }
    return finish(lastSeen, lastSeen == Result::NotOurs ? IoStatus::Exists : IoStatus::AccessDenied);
}

void RunLock::Release() {
    if (handle_ == -1) return;
    // The file this lock holds is removed, never what stands at the name in
    // its place; closing the handle drops the lock.
    RemoveHeldFile(H(handle_), path_);
    CloseHandle(H(handle_));
    handle_ = -1;
}

}  // namespace platform
