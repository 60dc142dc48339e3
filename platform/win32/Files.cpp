#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/win32/HostFiles.h"

namespace platform {

using win32::Attributes;
using win32::FromWin32;
using win32::H;
using win32::IsExistsError;
using win32::kMaxWorkNames;
using win32::NotADiskFile;
using win32::WorkName;

namespace {

// Renames the open file h (opened with DELETE access) to path, replacing
// what stands there: a file, or a link itself, never what the link points to.
bool RenameOpenFile(HANDLE h, const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return false;
    const int chars = MultiByteToWideChar(CP_ACP, 0, full, static_cast<int>(n), nullptr, 0);
    if (chars <= 0) return false;
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (static_cast<size_t>(chars) + 1) * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(chars * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, full, static_cast<int>(n), info->FileName, chars);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// A new, empty file in place of whatever stands at path. Wine shows a Unix
// symbolic link as a plain file, and opening it would write the file it
// points to; so the new file is made under a free work name beside path
// and renamed over path through its handle, which replaces a link itself.
// The handle then writes the file at path. On failure *error says why and
// nothing is left behind.
HANDLE ReplaceByNewFile(const std::string& path, DWORD access, DWORD* error) {
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string work;
    for (int attempt = 1; attempt <= kMaxWorkNames && h == INVALID_HANDLE_VALUE; ++attempt) {
        work = WorkName(path, attempt);
        h = CreateFileA(work.c_str(), access | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && !IsExistsError(GetLastError())) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return h;
    }
    if (!RenameOpenFile(h, path)) {
        *error = GetLastError();
        CloseHandle(h);
        DeleteFileA(work.c_str());
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

File File::Open(const std::string& path, Mode mode, IoStatus* status, FolderListings*) {
    File f;
    if ((mode == Mode::CreateTruncate || mode == Mode::CreateNew) && FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    DWORD access = GENERIC_READ;
    DWORD share = 0;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::Read: share = FILE_SHARE_READ; break;
        case Mode::ReadWrite: access |= GENERIC_WRITE; break;
        case Mode::CreateTruncate:
            access |= GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
        case Mode::CreateNew:
            access |= GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
    }
    // A pipe or a device is never opened as a file, nor replaced by one.
    if (IsSpecialFile(path)) {
        if (status) *status = IoStatus::NotRegularFile;
        return f;
    }
    DWORD attrs = Attributes(path);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        if (status) *status = mode == Mode::CreateNew ? IoStatus::Exists : IoStatus::AccessDenied;
        return f;
    }
    // Create or truncate: a new file where there is none, else a new file
    // put in place of what is there (a link included: never written through).
    HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (mode == Mode::CreateTruncate && h == INVALID_HANDLE_VALUE && IsExistsError(error))
        h = ReplaceByNewFile(path, access, &error);
    if (h == INVALID_HANDLE_VALUE) {
        if (status) *status = FromWin32(error);
        return f;
    }
    if (NotADiskFile(h)) {
        CloseHandle(h);
        if (status) *status = IoStatus::NotRegularFile;
        return f;
    }
    f.handle_ = reinterpret_cast<intptr_t>(h);
    if (mode == Mode::CreateNew) f.path_ = path;
    if (status) *status = IoStatus::Ok;
    return f;
}

File File::CreateUnnamed(const std::string&, IoStatus* status) {
    // Windows has no unnamed files: the caller creates a named one.
    if (status) *status = IoStatus::Other;
    return File();
}

IoStatus File::LinkAs(const std::string&) { return IoStatus::Other; }

File File::CreateTemporary(IoStatus* status) {
    File f;
    if (FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    char dir[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kvx", 0, name) == 0) {
        if (status) *status = FromWin32(GetLastError());
        return f;
    }
    // Removed by the system when the last handle closes, also when the process is killed.
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (status) *status = FromWin32(GetLastError());
        DeleteFileA(name);
        return f;
    }
    f.handle_ = reinterpret_cast<intptr_t>(h);
    if (status) *status = IoStatus::Ok;
    return f;
}

IoStatus File::SetPermissions(uint32_t permissions) {
    if (!IsOpen()) return IoStatus::Other;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(H(handle_), FileBasicInfo, &info, sizeof info)) return FromWin32(GetLastError());
    info.FileAttributes = permissions == 0 ? FILE_ATTRIBUTE_NORMAL : permissions;
    if (!SetFileInformationByHandle(H(handle_), FileBasicInfo, &info, sizeof info)) return FromWin32(GetLastError());
    return IoStatus::Ok;
}

bool File::IsOpen() const { return handle_ != -1; }

size_t File::Read(void* buffer, size_t size) {
    if (!IsOpen()) return 0;
    if (FaultInjected(FaultPoint::Read)) {
        last_ = IoStatus::Other;
        return 0;
    }
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(H(handle_), p + done, chunk, &got, nullptr)) {
            last_ = FromWin32(GetLastError());
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool File::ReadExact(void* buffer, size_t size) { return Read(buffer, size) == size; }

bool File::Write(const void* data, size_t size) {
    if (!IsOpen()) return false;
    if (FaultInjected(FaultPoint::Write)) {
        last_ = IoStatus::NoSpace;
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(H(handle_), p + done, chunk, &put, nullptr) || put == 0) {
            last_ = FromWin32(GetLastError());
            return false;
        }
        done += put;
    }
    return true;
}

bool File::Seek(int64_t position) {
    if (!IsOpen() || position < 0) return false;
    LARGE_INTEGER li;
    li.QuadPart = position;
    return SetFilePointerEx(H(handle_), li, nullptr, FILE_BEGIN) != 0;
}

int64_t File::Position() const {
    if (!IsOpen()) return -1;
    LARGE_INTEGER zero{}, pos{};
    if (!SetFilePointerEx(H(handle_), zero, &pos, FILE_CURRENT)) return -1;
    return pos.QuadPart;
}

bool File::SetEnd() {
    if (!IsOpen()) return false;
    if (!SetEndOfFile(H(handle_))) {
        last_ = FromWin32(GetLastError());
        return false;
    }
    return true;
}

int64_t File::Length() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !GetFileSizeEx(H(handle_), &size)) return -1;
    return size.QuadPart;
}

// Windows has no request to start writing without waiting for the end.
void File::StartWriteback() {}

bool File::Sync() {
    if (!IsOpen()) return false;
    if (FaultInjected(FaultPoint::Sync)) {
        last_ = IoStatus::Other;
        return false;
    }
    if (FlushFileBuffers(H(handle_)) != 0) return true;
    last_ = FromWin32(GetLastError());
    return false;
}

void File::Close() {
    if (IsOpen()) CloseHandle(H(handle_));
    handle_ = -1;
}

}  // namespace platform
