#include <windows.h>

#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/win32/HostFiles.h"

namespace platform {

using win32::Attributes;
using win32::FromWin32;
using win32::MarkTail;
using win32::NamesDevice;
using win32::NotADiskFile;
using win32::StartOf;
using win32::StartOfRunning;
using win32::TWorkMark;

bool FileExists(const std::string& path, FolderListings*) {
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

std::optional<FileId> FileIdOf(const std::string& path, FolderListings*) {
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

}  // namespace platform
