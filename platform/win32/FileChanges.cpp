#include <windows.h>
#include <shellapi.h>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/SafeWrite.h"
#include "platform/WinPath.h"
#include "platform/win32/HostFiles.h"

namespace platform {

using win32::Attributes;
using win32::DoubleNul;
using win32::FromWin32;
using win32::IsExistsError;
using win32::kMaxWorkNames;
using win32::MarkTail;
using win32::StartOfRunning;
using win32::WorkName;

IoStatus CreateDirectoryLevel(const std::string& path) {
    if (FaultInjected(FaultPoint::MakeFolder)) return IoStatus::NoSpace;
    return CreateDirectoryA(path.c_str(), nullptr) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus RemoveEmptyDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) ? IoStatus::Ok : FromWin32(GetLastError());
}

IoStatus CopyFileReplace(const std::string& from, const std::string& to, FolderListings*) {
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

}  // namespace platform
