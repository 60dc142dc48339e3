/*
 * Answers questions about files on a POSIX host and changes their permission bits. Each call
 * resolves the program's path to a host path, stats it and maps the result to a yes or no, an
 * optional value or an IoStatus. On Linux a work file carries an extended attribute naming the
 * process writing it. A file whose named process is gone can therefore be found and removed as a
 * leftover; on other hosts no file is a leftover.
 */
#include <dirent.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <csignal>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::Changing;
using posix::FromErrno;
using posix::IsSpecialHost;
using posix::kWorkMark;
using posix::ResolveHostPath;
using posix::StatHost;

bool FileExists(const std::string& path, FolderListings* listings) {
    posix::SeenHost seen;
    auto host = ResolveHostPath(path, nullptr, listings, nullptr, &seen);
    struct stat st{};
    // Folders give false; anything else that stats, a pipe or device included, gives true.
    return host && posix::StatResolved(*host, seen, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    posix::SeenHost seen;
    auto host = ResolveHostPath(path, nullptr, nullptr, nullptr, &seen);
    struct stat st{};
    return host && posix::StatResolved(*host, seen, st) && S_ISDIR(st.st_mode);
}

bool IsSpecialFile(const std::string& path) {
    auto host = ResolveHostPath(path);
    return host && IsSpecialHost(*host);
}

std::optional<FileId> FileIdOf(const std::string& path, FolderListings* listings) {
    posix::SeenHost seen;
    auto host = ResolveHostPath(path, nullptr, listings, nullptr, &seen);
    struct stat st{};
    if (!host || !posix::StatResolved(*host, seen, st)) return std::nullopt;
    // Device and inode together identify the file, so two hard-linked names give equal ids.
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    posix::SeenHost seen;
    auto host = ResolveHostPath(path, nullptr, nullptr, nullptr, &seen);
    struct stat st{};
    if (!host || !posix::StatResolved(*host, seen, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return posix::StampOfStat(st);
}

namespace posix {

FileStamp StampOfStat(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<int64_t>(st.st_size);
    // As Wine converts it: seconds from 1601, in 100 ns units, plus the rest.
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    // Example: an mtime of 0 s and 0 ns gives (0 + 11644473600) × 10000000 = 116444736000000000.
    // Nanoseconds below 100 are dropped.
    stamp.written = (static_cast<int64_t>(st.st_mtim.tv_sec) + kSeconds1601To1970) * 10000000 + st.st_mtim.tv_nsec / 100;
    // The device part is 0 here, unlike FileIdOf, so stamp ids compare by inode alone.
    stamp.id = FileId{0, static_cast<uint64_t>(st.st_ino)};
    return stamp;
}

}  // namespace posix

IoStatus LinkFile(const std::string& existing, const std::string& newPath) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(existing, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(newPath, &s);
    if (!dst) return s;
    // Reported as a Create of the new name, since a hard link adds a name rather than data.
    Changing(ChangeKind::Create, *dst);
    return ::link(src->c_str(), dst->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

bool SameFile(const std::string& a, const std::string& b) {
    auto hostA = ResolveHostPath(a);
    auto hostB = ResolveHostPath(b);
    struct stat sa{}, sb{};
    return hostA && hostB && StatHost(*hostA, sa) && StatHost(*hostB, sb) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsLeftoverWorkFile(const std::string& path) {
#ifdef __linux__
    auto host = ResolveHostPath(path);
    struct stat st{};
    // Only a plain file with a single name qualifies, and lstat means a link never does.
    if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    char mark[64] = {};
    // One byte is held back so the buffer stays zero-terminated. A missing attribute or an empty
    // value is not a leftover.
    const ssize_t n = ::lgetxattr(host->c_str(), kWorkMark, mark, sizeof mark - 1);
    if (n <= 0) return false;
    const std::string_view text(mark, static_cast<size_t>(n));
    constexpr std::string_view kPrefix = "process ";
    if (text.substr(0, kPrefix.size()) != kPrefix) return false;
    long long owner = 0;
    // The text after the prefix must be all digits; for example, "process 123" gives 123. Stopping
    // once owner passes 0x7fffffff keeps the next multiply from overflowing.
    for (char c : text.substr(kPrefix.size())) {
        if (c < '0' || c > '9' || owner > 0x7fffffff) return false;
        owner = owner * 10 + (c - '0');
    }
    // Zero, a value beyond 0x7fffffff and this process's own id never count.
    if (owner <= 0 || owner > 0x7fffffff || owner == ::getpid()) return false;
    // A process that still runs (or that this one may not signal) may still
    // be writing it.
    return ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
#else
    (void)path;
    return false;
#endif
}

bool RemoveLeftoverWorkFile(const std::string& path) {
    // The mark is part of the file: it goes with it.
    return IsLeftoverWorkFile(path) && DeleteFileAt(path) == IoStatus::Ok;
}

IoStatus ClearWorkFileMark(const std::string& path) {
#ifdef __linux__
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    // A file without the mark, or a file system without extended attributes, counts as already
    // cleared.
    if (::lremovexattr(host->c_str(), kWorkMark) == 0 || errno == ENODATA || errno == ENOTSUP) return IoStatus::Ok;
    return FromErrno(errno);
#else
    (void)path;
    return IoStatus::Ok;
#endif
}

bool IsReadOnly(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    return host && StatHost(*host, st) && !(st.st_mode & S_IWUSR);
}

IoStatus ClearReadOnly(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    struct stat st{};
    if (!StatHost(*host, st)) return FromErrno(errno);
    if (st.st_mode & S_IWUSR) return IoStatus::Ok;
    // Keeps every other mode bit, setuid, setgid and sticky included, and adds only the owner's
    // write bit.
    return ::chmod(host->c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? IoStatus::Ok : FromErrno(errno);
}

std::optional<uint32_t> FilePermissions(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    if (!host || !StatHost(*host, st)) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode & 07777);
}

IoStatus SetFilePermissions(const std::string& path, uint32_t permissions) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    return ::chmod(host->c_str(), static_cast<mode_t>(permissions & 07777)) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus SetReadOnly(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    struct stat st{};
    if (!StatHost(*host, st)) return FromErrno(errno);
    // Clears write for owner, group and others alike; ClearReadOnly later restores only the
    // owner's bit.
    return ::chmod(host->c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0
               ? IoStatus::Ok
               : FromErrno(errno);
}

}  // namespace platform
