// Files and folders. Every path is a Windows path as the user or the program
// built it; on POSIX hosts it is resolved the way Wine resolves it (drives
// through the prefix's dosdevices, either separator, A-Z case ignored when
// the exact spelling does not exist).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One error model for both bodies.
enum class IoStatus {
    Ok,
    NotFound,          // the file, or a folder on the way to it, does not exist
    Exists,            // the target exists and may not be replaced
    SharingViolation,  // another open handle keeps it from being opened this way
    AccessDenied,      // no permission, read-only, or a folder where a file was expected
    NoSpace,           // the disk is full
    NotRegularFile,    // a pipe, a device or a socket: never opened, replaced or removed
    Other
};

const char* IoStatusText(IoStatus status);

class FolderListings;  // platform/FolderListings.h

class File {
public:
    enum class Mode {
        Read,            // read, shared with other readers
        ReadWrite,       // read and write, not shared
        CreateTruncate,  // create or truncate, read and write, not shared; a
                         // link standing at the name is replaced, never followed
                         // (on Windows anything at the name is replaced by a new
                         // file, since Wine shows a Unix link as a plain file)
        CreateNew,       // create a file that does not exist yet (Exists when
                         // anything, a link included, stands at the name)
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path; on failure the returned File is closed and status says why.
    // An operation that creates many files passes the listings it keeps, so
    // that each folder's entries are read once (see FolderListings.h).
    static File Open(const std::string& path, Mode mode, IoStatus* status = nullptr,
                     FolderListings* listings = nullptr);

    // A new file without a name, in the folder that holds `near`, for hosts
    // that have them (Linux); a crash leaves nothing behind. Closed (status
    // Other) where the host has none: the caller then creates a named file.
    static File CreateUnnamed(const std::string& near, IoStatus* status = nullptr);
    // A scratch file in the system's folder for temporary files, removed
    // when it is closed or the process ends, however it ends.
    static File CreateTemporary(IoStatus* status = nullptr);
    // Gives a file made by CreateUnnamed the name path, which must not exist
    // (Exists when it does).
    IoStatus LinkAs(const std::string& path);
    // Sets the permissions of the open file (see FilePermissions).
    IoStatus SetPermissions(uint32_t permissions);
    // Marks the open file as a work file of process `owner`: on POSIX an
    // extended attribute of the file (Other where the file system has
    // none); on Windows, where Wine has no place in the file itself for
    // such a mark, a second name of the file (a hard link) beside it,
    // "<name>" + kWorkFileMarkTag + "<process id>-<process start>" (Windows
    // marks files opened with Mode::CreateNew). IsLeftoverWorkFile reads the
    // mark back; ClearWorkFileMark removes it.
    IoStatus MarkAsWorkFile(uint32_t owner);

    bool IsOpen() const;
    // Reads up to size bytes; returns how many were read (0 at the end or on error).
    size_t Read(void* buffer, size_t size);
    // Reads exactly size bytes or fails.
    bool ReadExact(void* buffer, size_t size);
    // Writes all bytes or fails.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& data) { return Write(data.data(), data.size()); }
    bool Seek(int64_t position);
    int64_t Position() const;
    // Cuts (or extends) the file at the current position.
    bool SetEnd();
    int64_t Length() const;
    // Flushes the file's data to the disk.
    bool Sync();
    // Asks the system to start writing the file's data to the disk without
    // waiting for it, so that a later Sync has less left to wait for. Does
    // nothing where the host has no such request.
    void StartWriteback();
    void Close();
    IoStatus LastStatus() const { return last_; }

private:
    intptr_t handle_ = -1;
    IoStatus last_ = IoStatus::Ok;
    std::string path_;  // the path a new file was created at (where a Windows mark goes)
};

// What follows the work file's name in the name of its Windows mark.
inline constexpr const char* kWorkFileMarkTag = ".owner-";

// A file, not a folder. With listings, a name missing as spelled is looked
// for in the folder's kept listing (platform/FolderListings.h).
bool FileExists(const std::string& path, FolderListings* listings = nullptr);
bool DirectoryExists(const std::string& path);  // a folder, not a file
// Something that is neither a plain file nor a folder stands at path (a
// pipe, a device, a socket). Such a thing is never opened (File::Open and
// the copies refuse it without waiting on it), replaced or removed: those
// operations return NotRegularFile.
bool IsSpecialFile(const std::string& path);
// True when both paths name the same existing file or folder, whatever
// spelling, drive or link leads to it.
bool SameFile(const std::string& a, const std::string& b);

// What tells one file from every other: its device (volume) and its number
// there. Two paths name the same file when their identities are equal; for
// comparing many paths against a few files without looking those up again.
struct FileId {
    uint64_t device = 0;
    uint64_t number = 0;
    bool operator==(const FileId&) const = default;
};
// The identity of the file or folder at path; nullopt when nothing is there.
std::optional<FileId> FileIdOf(const std::string& path, FolderListings* listings = nullptr);
// What a file is now: its length, when it was last written and its
// identity. A file another program rewrote, in place or by a new file at its
// name, has another stamp; a rename keeps a file's stamp. Both builds give
// one file the same stamp, as Wine shows it to the Windows build: the write
// time in 100 ns units since 1601, and the file's number on its volume (the
// inode); the volume itself is not part of it (id.device is 0).
struct FileStamp {
    int64_t size = 0;
    int64_t written = 0;
    FileId id;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path; nullopt when no file is there.
std::optional<FileStamp> StampOf(const std::string& path);
// Gives the file at existing a second name, newPath, which must not exist
// (a hard link: no byte is copied). Fails where the file system has none.
IoStatus LinkFile(const std::string& existing, const std::string& newPath);
// Whether path is a work file that a process which has ended left behind:
// a plain file (not a link, no other name than its Windows mark) carrying
// the mark of File::MarkAsWorkFile, whose process is no longer running. A
// file without the mark is never one, so a file of the user's is never
// taken for one.
bool IsLeftoverWorkFile(const std::string& path);
// Removes path when it is a leftover work file, with its mark. On Windows
// it also removes the marks of ended processes beside path that are no
// longer a name of the file there (it was removed or renamed by hand).
// True when path was removed.
bool RemoveLeftoverWorkFile(const std::string& path);
// Removes the work-file mark of path, which must be a work file of this
// run's: done before its rename, so that a file put in place never carries
// the mark under its final name. Ok also when there was no mark.
IoStatus ClearWorkFileMark(const std::string& path);

IoStatus ClearReadOnly(const std::string& path);
// A file's permissions: its mode bits (POSIX, mode & 07777) or its
// attributes (Windows). No value when the file cannot be examined.
std::optional<uint32_t> FilePermissions(const std::string& path);
IoStatus SetFilePermissions(const std::string& path, uint32_t permissions);
bool IsReadOnly(const std::string& path);
IoStatus SetReadOnly(const std::string& path);
IoStatus CreateDirectoryLevel(const std::string& path);  // one level; the parent must exist
IoStatus RemoveEmptyDirectory(const std::string& path);
// Copies a file over another one; copying a file onto itself fails as a
// sharing violation and leaves it whole. A link standing at `to` is
// replaced by the copy, never written through. An operation that copies
// many files passes its folder listings (see File::Open).
IoStatus CopyFileReplace(const std::string& from, const std::string& to, FolderListings* listings = nullptr);
// Copies a file to a new file `to`, created exclusively: Exists when
// anything (a file, a folder, a link) stands at that name, which is then
// left alone. A copy that fails part way is removed again.
IoStatus CopyFileNew(const std::string& from, const std::string& to);
IoStatus DeleteFileAt(const std::string& path);
// Renames a file over another one, replacing it; used to put a finished
// new version of a file in place of the old one.
IoStatus RenameReplace(const std::string& from, const std::string& to);
// Makes the folder's entries (names created, renamed or removed in it)
// durable, where the host needs that done by hand (POSIX); Ok elsewhere.
IoStatus SyncFolder(const std::string& path);
// Deletes a folder with everything in it, without asking.
IoStatus DeleteTree(const std::string& path);
// Moves the folder `from` into the folder `intoFolder`; an existing folder
// of the same name there is merged with it, files in it replaced.
IoStatus MoveFolderInto(const std::string& from, const std::string& intoFolder);

struct FoundFile {
    std::string name;  // name only, as the disk spells it
    bool isDirectory = false;
};

// The entries of one folder whose names match the "*"/"?" pattern in the
// last component of mask, without regard to case ("*.*" matches every name).
// "." and ".." are never returned; hidden files are. Sorted by name.
std::vector<FoundFile> FindFiles(const std::string& mask);

// The path made absolute against the current folder.
std::string MakeAbsolute(const std::string& path);
std::string CurrentDirectory();
// Makes path the current folder of this process.
IoStatus ChangeCurrentDirectory(const std::string& path);

// The user's folder for temporary files (TMPDIR or /tmp; on Windows the
// folder GetTempPath names), without a trailing separator; empty when there
// is none.
std::string TemporaryFolder();

// A folder for tests and work files that did not exist before; empty on failure.
std::string MakeTempDirectory(const std::string& prefix);

// True in the Win32 body, false in the POSIX stand-in (for tests of either).
bool HostIsWindows();

// Environment variables of this process.
std::string GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);

}  // namespace platform
