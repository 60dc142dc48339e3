#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/SafeWrite.h"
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

bool IsExistsError(DWORD err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }

// "<path>~new", "<path>~new2", ...: the names of work files beside path.
constexpr int kMaxWorkNames = 100;
std::string WorkName(const std::string& path, int attempt) {
    std::string name = path + std::string(kNewFileSuffix);
    if (attempt > 1) name += std::to_string(attempt);
    return name;
}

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

std::optional<FileId> FileIdOf(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FileIdentity(path, info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FileIdentity(path, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    FileStamp stamp;
    stamp.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    stamp.written = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                         info.ftLastWriteTime.dwLowDateTime);
    stamp.id = FileId{0, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return stamp;
}

IoStatus LinkFile(const std::string& existing, const std::string& newPath) {
    if (Attributes(newPath) != INVALID_FILE_ATTRIBUTES) return IoStatus::Exists;
    return CreateHardLinkA(newPath.c_str(), existing.c_str(), nullptr) ? IoStatus::Ok : FromWin32(GetLastError());
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return FileIdentity(a, ia) && FileIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// ---- Work-file marks
//
// Wine keeps neither alternate data streams nor extended attributes of its
// own, so the mark of a work file is a second name of it (a hard link)
// beside it: "<work file>.owner-<process id>-<process start>", the start a
// FILETIME in 16 hex digits. The start tells a process that still runs from
// a later one that got the same id (0: not known, and then any process of
// that id counts as running). Being the very same file, the mark can only
// ever stand for it: a file put at the work file's name later is another
// file, and the mark keeps the file's number from going to another one.

namespace {

struct TWorkMark {
    uint32_t process = 0;
    uint64_t started = 0;
};

std::string MarkTail(const TWorkMark& mark) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%lu-%016llx", kWorkFileMarkTag, static_cast<unsigned long>(mark.process),
                  static_cast<unsigned long long>(mark.started));
    return tail;
}

// The mark a name beside work file `workName` is, when it is one, exactly.
std::optional<TWorkMark> ParseMarkName(const std::string& name, const std::string& workName) {
    if (name.size() <= workName.size() || !EqualsNoCase(name.substr(0, workName.size()), workName))
        return std::nullopt;
    unsigned long process = 0;
    unsigned long long started = 0;
    const std::string tail = name.substr(workName.size());
    const std::string format = std::string(kWorkFileMarkTag) + "%lu-%llx";
    if (std::sscanf(tail.c_str(), format.c_str(), &process, &started) != 2) return std::nullopt;
    const TWorkMark mark{static_cast<uint32_t>(process), started};
    if (MarkTail(mark) != tail) return std::nullopt;
    return mark;
}

// The marks beside a work file (path and what each says).
std::vector<std::pair<std::string, TWorkMark>> MarksOf(const std::string& path) {
    std::vector<std::pair<std::string, TWorkMark>> marks;
    const std::string folder = ExtractFileDir(path);
    const std::string workName = ExtractFileName(path);
    for (const FoundFile& found : FindFiles(path + kWorkFileMarkTag + "*")) {
        if (found.isDirectory) continue;
        if (const std::optional<TWorkMark> mark = ParseMarkName(found.name, workName))
            marks.emplace_back(folder.empty() ? found.name : folder + "\\" + found.name, *mark);
    }
    return marks;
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

// Whether the process of a mark has ended. A process this one may not
// examine counts as running.
bool HasEnded(const TWorkMark& mark) {
    if (mark.process == GetCurrentProcessId()) {
        const std::optional<uint64_t> own = StartOf(GetCurrentProcess());
        return mark.started != 0 && own && *own != mark.started;
    }
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.process);
    if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process has that id
    DWORD code = 0;
    bool ended = GetExitCodeProcess(p, &code) && code != STILL_ACTIVE;
    if (!ended && mark.started != 0) {
        const std::optional<uint64_t> started = StartOf(p);
        ended = started && *started != mark.started;  // the id went to a later process
    }
    CloseHandle(p);
    return ended;
}

// Whether path is a plain file with exactly two names, itself and markPath.
bool IsMarkedFile(const std::string& path, const std::string& markPath) {
    const DWORD attrs = Attributes(path);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    BY_HANDLE_FILE_INFORMATION file{}, mark{};
    return FileIdentity(path, file) && FileIdentity(markPath, mark) && file.nNumberOfLinks == 2 &&
           file.dwVolumeSerialNumber == mark.dwVolumeSerialNumber && file.nFileIndexHigh == mark.nFileIndexHigh &&
           file.nFileIndexLow == mark.nFileIndexLow;
}

}  // namespace

IoStatus File::MarkAsWorkFile(uint32_t owner) {
    if (!IsOpen() || path_.empty()) return IoStatus::Other;
    const std::string markPath = path_ + MarkTail({owner, StartOfRunning(owner)});
    return CreateHardLinkA(markPath.c_str(), path_.c_str(), nullptr) ? IoStatus::Ok : FromWin32(GetLastError());
}

bool IsLeftoverWorkFile(const std::string& path) {
    for (const auto& [markPath, mark] : MarksOf(path))
        if (HasEnded(mark) && IsMarkedFile(path, markPath)) return true;
    return false;
}

bool RemoveLeftoverWorkFile(const std::string& path) {
    bool removed = false;
    for (const auto& [markPath, mark] : MarksOf(path)) {
        if (!HasEnded(mark)) continue;
        // The mark stays as long as its file does. A mark whose file is gone
        // or was renamed is only a name of that file: it goes.
        if (IsMarkedFile(path, markPath)) {
            if (!DeleteFileA(path.c_str())) continue;
            removed = true;
        }
        DeleteFileA(markPath.c_str());
    }
    return removed;
}

IoStatus ClearWorkFileMark(const std::string& path) {
    // Only this process's own mark: a second name of that file, or, the file
    // removed already, the last name of what it was.
    for (const auto& [markPath, mark] : MarksOf(path)) {
        if (mark.process != GetCurrentProcessId() || HasEnded(mark)) continue;
        if (Attributes(path) != INVALID_FILE_ATTRIBUTES && !SameFile(path, markPath)) continue;
        if (!DeleteFileA(markPath.c_str())) return FromWin32(GetLastError());
    }
    return IoStatus::Ok;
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
    if (FaultInjected(FaultPoint::MakeFolder)) return IoStatus::NoSpace;
    return CreateDirectoryA(path.c_str(), nullptr) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus RemoveEmptyDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus CopyFileReplace(const std::string& from, const std::string& to) {
    if (IsSpecialFile(from) || IsSpecialFile(to)) return IoStatus::NotRegularFile;
    if (SameFile(from, to)) return IoStatus::SharingViolation;
    // Copying over what stands at `to` would write through a link (Wine shows
    // a Unix link as a plain file): the copy is made where nothing stands,
    // under a free work name beside `to` when need be, and renamed over it.
    if (CopyFileA(from.c_str(), to.c_str(), TRUE)) return IoStatus::Ok;
    DWORD error = GetLastError();
    if (!IsExistsError(error)) return FromWin32(error);
    if (DirectoryExists(to)) return IoStatus::AccessDenied;
    // The work file is made empty and exclusively and marked as this run's,
    // so that what a run killed while copying leaves is removed by a later
    // one; the copy fills it, and it loses the mark before its rename.
    std::string work;
    for (int attempt = 1; attempt <= kMaxWorkNames && work.empty(); ++attempt) {
        const std::string name = WorkName(to, attempt);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (IsExistsError(error)) continue;
            return FromWin32(error);
        }
        CloseHandle(h);
        work = name;
    }
    if (work.empty()) return IoStatus::Exists;
    const uint32_t self = GetCurrentProcessId();
    CreateHardLinkA((work + MarkTail({self, StartOfRunning(self)})).c_str(), work.c_str(), nullptr);
    const bool copied = CopyFileA(from.c_str(), work.c_str(), FALSE) != 0;
    error = copied ? ERROR_SUCCESS : GetLastError();
    ClearWorkFileMark(work);
    if (copied && MoveFileExA(work.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return IoStatus::Ok;
    if (copied) error = GetLastError();
    DeleteFileA(work.c_str());
    return FromWin32(error);
}

IoStatus CopyFileNew(const std::string& from, const std::string& to) {
    if (IsSpecialFile(from)) return IoStatus::NotRegularFile;
    // Anything at the name, a folder included, stays as it is.
    if (Attributes(to) != INVALID_FILE_ATTRIBUTES) return FileExists(from) ? IoStatus::Exists : IoStatus::NotFound;
    if (CopyFileA(from.c_str(), to.c_str(), TRUE)) return IoStatus::Ok;
    const DWORD error = GetLastError();
    // What a copy that failed part way made goes again.
    if (!IsExistsError(error) && FileExists(to)) DeleteFileA(to.c_str());
    return FromWin32(error);
}

IoStatus DeleteFileAt(const std::string& path) {
    if (FaultInjected(FaultPoint::Delete)) return IoStatus::AccessDenied;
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
