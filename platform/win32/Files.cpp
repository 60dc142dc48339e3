#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform {

namespace {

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

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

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

}  // namespace

File File::Open(const std::string& path, Mode mode, IoStatus* status) {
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
            disposition = CREATE_ALWAYS;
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
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && mode == Mode::CreateTruncate) {
        // A link at the name is replaced by the new file, never written through.
        if (!DeleteFileA(path.c_str())) {
            if (status) *status = FromWin32(GetLastError());
            return f;
        }
        disposition = CREATE_NEW;
    }
    HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (status) *status = FromWin32(GetLastError());
        return f;
    }
    if (NotADiskFile(h)) {
        CloseHandle(h);
        if (status) *status = IoStatus::NotRegularFile;
        return f;
    }
    f.handle_ = reinterpret_cast<intptr_t>(h);
    if (status) *status = IoStatus::Ok;
    return f;
}

File File::CreateUnnamed(const std::string&, IoStatus* status) {
    // Windows has no unnamed files: the caller creates a named one.
    if (status) *status = IoStatus::Other;
    return File();
}

IoStatus File::LinkAs(const std::string&) { return IoStatus::Other; }

// Windows files carry no mark a later run could trust: a work file a killed
// run left is never taken for a leftover.
IoStatus File::MarkAsWorkFile(uint32_t) { return IoStatus::Other; }
bool IsLeftoverWorkFile(const std::string&) { return false; }
IoStatus ClearWorkFileMark(const std::string&) { return IoStatus::Ok; }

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

bool FileExists(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
// Volume serial number and file index of an existing file or folder.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}
}  // namespace

bool IsSpecialFile(const std::string& path) {
    if (NamesDevice(path)) return true;
    const DWORD attrs = Attributes(path);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Opened for no access at all: nothing is read, nothing waits.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool special = NotADiskFile(h);
    CloseHandle(h);
    return special;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return FileIdentity(a, ia) && FileIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsReadOnly(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

IoStatus ClearReadOnly(const std::string& path) {
    DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return FromWin32(GetLastError());
    if (!(a & FILE_ATTRIBUTE_READONLY)) return IoStatus::Ok;
    return SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY) ? IoStatus::Ok
                                                                         : FromWin32(GetLastError());
}

std::optional<uint32_t> FilePermissions(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return static_cast<uint32_t>(attributes);
}

IoStatus SetFilePermissions(const std::string& path, uint32_t permissions) {
    // Only the attributes a program may set on a file.
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = permissions & settable;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesA(path.c_str(), attributes) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus SetReadOnly(const std::string& path) {
    DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return FromWin32(GetLastError());
    return SetFileAttributesA(path.c_str(), a | FILE_ATTRIBUTE_READONLY) ? IoStatus::Ok
                                                                        : FromWin32(GetLastError());
}

IoStatus CreateDirectoryLevel(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus RemoveEmptyDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus CopyFileReplace(const std::string& from, const std::string& to) {
    if (IsSpecialFile(from) || IsSpecialFile(to)) return IoStatus::NotRegularFile;
    if (SameFile(from, to)) return IoStatus::SharingViolation;
    return CopyFileA(from.c_str(), to.c_str(), FALSE) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus DeleteFileAt(const std::string& path) {
    if (DirectoryExists(path)) return IoStatus::AccessDenied;
    if (IsSpecialFile(path)) return IoStatus::NotRegularFile;
    return DeleteFileA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

// NTFS journals its folder entries itself; nothing to do by hand.
IoStatus SyncFolder(const std::string& path) {
    if (FaultInjected(FaultPoint::Sync)) return IoStatus::Other;
    return DirectoryExists(path) ? IoStatus::Ok : IoStatus::NotFound;
}

IoStatus RenameReplace(const std::string& from, const std::string& to) {
    if (FaultInjected(FaultPoint::Rename)) return IoStatus::Other;
    if (IsSpecialFile(to)) return IoStatus::NotRegularFile;
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? IoStatus::Ok
               : FromWin32(GetLastError());
}

IoStatus DeleteTree(const std::string& path) {
    if (!DirectoryExists(path)) return FileExists(path) ? DeleteFileAt(path) : IoStatus::NotFound;
    std::string from = DoubleNul(path);
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    int rc = SHFileOperationA(&op);
    if (rc != 0 || op.fAnyOperationsAborted) return IoStatus::Other;
    return DirectoryExists(path) ? IoStatus::Other : IoStatus::Ok;
}

namespace {
// Moves folder `from` to `to`, merging into an existing folder and replacing files.
IoStatus MergeMove(const std::string& from, const std::string& to) {
    if (!DirectoryExists(to)) {
        if (MoveFileExA(from.c_str(), to.c_str(), 0)) return IoStatus::Ok;
        // Another volume: the shell copies the tree and removes the source.
        std::string src = DoubleNul(from);
        std::string dst = DoubleNul(to);
        SHFILEOPSTRUCTA op{};
        op.wFunc = FO_MOVE;
        op.pFrom = src.c_str();
        op.pTo = dst.c_str();
        op.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_SILENT;
        if (SHFileOperationA(&op) != 0 || op.fAnyOperationsAborted) return IoStatus::Other;
        return DirectoryExists(from) ? IoStatus::Other : IoStatus::Ok;
    }
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((from + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            std::string src = from + "\\" + name;
            std::string dst = to + "\\" + name;
            IoStatus s;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                s = MergeMove(src, dst);
            } else {
                if (FileExists(dst)) ClearReadOnly(dst);
                s = MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)
                        ? IoStatus::Ok
                        : FromWin32(GetLastError());
            }
            if (s != IoStatus::Ok) {
                FindClose(h);
                return s;
            }
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    return RemoveDirectoryA(from.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}
}  // namespace

IoStatus MoveFolderInto(const std::string& from, const std::string& intoFolder) {
    if (!DirectoryExists(from) || !DirectoryExists(intoFolder)) return IoStatus::NotFound;
    std::string trimmed = from;
    while (!trimmed.empty() && IsPathSeparator(trimmed.back())) trimmed.pop_back();
    return MergeMove(trimmed, JoinWinPath(intoFolder, ExtractFileName(trimmed)));
}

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
    if (n == 0 || n >= sizeof buf) return {};
    return std::string(buf, n);
}

IoStatus ChangeCurrentDirectory(const std::string& path) {
    return SetCurrentDirectoryA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

std::string MakeAbsolute(const std::string& path) {
    char buf[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.empty() ? "." : path.c_str(), sizeof buf, buf, nullptr);
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

std::string MakeTempDirectory(const std::string& prefix) {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) return {};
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
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

}  // namespace platform
