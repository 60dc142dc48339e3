#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::ResolveHostPath;

namespace {

IoStatus FromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return IoStatus::NotFound;
        case EEXIST:
        case ENOTEMPTY:
            return IoStatus::Exists;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return IoStatus::AccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return IoStatus::NoSpace;
        case EWOULDBLOCK:
            return IoStatus::SharingViolation;
        default:
            return IoStatus::Other;
    }
}

bool StatHost(const std::string& host, struct stat& st) { return ::stat(host.c_str(), &st) == 0; }

// A pipe, a device or a socket: neither a plain file nor a folder.
bool IsSpecialMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }
bool IsSpecialHost(const std::string& host) {
    struct stat st{};
    return StatHost(host, st) && IsSpecialMode(st.st_mode);
}

// Opens host without waiting on a pipe that has no writer (or a device that
// is not ready), then refuses anything but a plain file (and, when
// allowFolder, a folder): -1 and errno set, or NotRegularFile in *special.
int OpenPlainHost(const std::string& host, int flags, mode_t mode, bool* special, bool allowFolder = false) {
    *special = false;
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || (IsSpecialMode(st.st_mode) || (!allowFolder && S_ISDIR(st.st_mode)))) {
        *special = IsSpecialMode(st.st_mode);
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Tells the fault hook what is about to change on the disk (platform/Faults.h).
void Changing(ChangeKind kind, const std::string& path, const std::string& path2 = std::string()) {
    FileChange change;
    change.kind = kind;
    change.path = path.c_str();
    change.path2 = path2.empty() ? nullptr : path2.c_str();
    BeforeChange(change);
}
void Changing(ChangeKind kind, int handle, int64_t size = 0) {
    FileChange change;
    change.kind = kind;
    change.handle = handle;
    change.size = size;
    BeforeChange(change);
}

// Copies host file from to host file to. Exclusive: `to` must not exist
// (anything there, a link included, gives Exists), and a copy that fails
// part way is removed. Otherwise an existing file is overwritten and a link
// standing at `to` is replaced, never written through. A pipe or a device
// is neither read nor written.
IoStatus CopyHost(const std::string& from, const std::string& to, bool exclusive) {
    bool special = false;
    int in = OpenPlainHost(from, O_RDONLY | O_CLOEXEC, 0, &special);
    if (in < 0) return special ? IoStatus::NotRegularFile : errno == EISDIR ? IoStatus::AccessDenied : FromErrno(errno);
    struct stat st{};
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return IoStatus::AccessDenied;
    }
    // A pipe or a device at the target is neither written nor replaced.
    if (IsSpecialHost(to)) {
        ::close(in);
        return IoStatus::NotRegularFile;
    }
    struct stat target{};
    if (!exclusive && ::lstat(to.c_str(), &target) == 0 && S_ISLNK(target.st_mode)) {
        Changing(ChangeKind::Delete, to);
        if (::unlink(to.c_str()) != 0) {
            IoStatus s = FromErrno(errno);
            ::close(in);
            return s;
        }
    }
    Changing(ChangeKind::Create, to);
    const int create = exclusive ? O_CREAT | O_EXCL : O_CREAT;
    int out = OpenPlainHost(to, O_WRONLY | create | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777, &special);
    if (out < 0) {
        // ELOOP: a link stands at the name.
        IoStatus s = special ? IoStatus::NotRegularFile : errno == ELOOP ? IoStatus::Exists : FromErrno(errno);
        ::close(in);
        return s;
    }
    // Cut, when it is not empty, after the open (not by it), so that the
    // fault hook hears of it.
    struct stat opened{};
    if (::fstat(out, &opened) != 0 || opened.st_size != 0) {
        Changing(ChangeKind::SetLength, out);
        if (::ftruncate(out, 0) != 0) {
            IoStatus s = FromErrno(errno);
            ::close(out);
            ::close(in);
            return s;
        }
    }
    std::vector<char> buf(1 << 16);
    IoStatus result = IoStatus::Ok;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            result = FromErrno(errno);
            break;
        }
        ssize_t off = 0;
        while (off < n) {
            Changing(ChangeKind::Write, out, n - off);
            ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                result = FromErrno(errno);
                break;
            }
            off += w;
        }
        if (result != IoStatus::Ok) break;
    }
    ::close(in);
    if (::close(out) != 0 && result == IoStatus::Ok) result = FromErrno(errno);
    if (exclusive && result != IoStatus::Ok) ::unlink(to.c_str());
    return result;
}

IoStatus DeleteTreeHost(const std::string& host) {
    struct stat st{};
    if (::lstat(host.c_str(), &st) != 0) return FromErrno(errno);
    if (!S_ISDIR(st.st_mode)) {
        Changing(ChangeKind::Delete, host);
        return ::unlink(host.c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
    }
    DIR* d = ::opendir(host.c_str());
    if (!d) return FromErrno(errno);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        IoStatus s = DeleteTreeHost(host + "/" + n);
        if (s != IoStatus::Ok) return s;
    }
    Changing(ChangeKind::RemoveFolder, host);
    return ::rmdir(host.c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

// Moves host folder `from` to `to`, merging into an existing folder.
IoStatus MergeMoveHost(const std::string& from, const std::string& to) {
    struct stat st{};
    if (::lstat(to.c_str(), &st) != 0) {
        Changing(ChangeKind::Rename, from, to);
        if (::rename(from.c_str(), to.c_str()) == 0) return IoStatus::Ok;
        if (errno != EXDEV) return FromErrno(errno);
        Changing(ChangeKind::MakeFolder, to);
        if (::mkdir(to.c_str(), 0777) != 0) return FromErrno(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        return IoStatus::Exists;
    }
    DIR* d = ::opendir(from.c_str());
    if (!d) return FromErrno(errno);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        std::string src = from + "/" + n;
        std::string dst = to + "/" + n;
        struct stat sst{};
        if (::lstat(src.c_str(), &sst) != 0) return FromErrno(errno);
        IoStatus s;
        if (S_ISDIR(sst.st_mode)) {
            s = MergeMoveHost(src, dst);
        } else {
            Changing(ChangeKind::Rename, src, dst);
            if (::rename(src.c_str(), dst.c_str()) == 0) {
                s = IoStatus::Ok;
            } else if (errno == EXDEV) {
                s = CopyHost(src, dst, false);
                if (s == IoStatus::Ok) {
                    Changing(ChangeKind::Delete, src);
                    ::unlink(src.c_str());
                }
            } else {
                s = FromErrno(errno);
            }
        }
        if (s != IoStatus::Ok) return s;
    }
    Changing(ChangeKind::RemoveFolder, from);
    return ::rmdir(from.c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

}  // namespace

File File::Open(const std::string& path, Mode mode, IoStatus* status) {
    File f;
    const bool creates = mode == Mode::CreateTruncate || mode == Mode::CreateNew;
    if (creates && FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) {
        if (status) *status = s;
        return f;
    }
    struct stat st{};
    bool exists = ::lstat(host->c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (mode == Mode::CreateNew) {
            if (status) *status = IoStatus::Exists;
            return f;
        }
        if (mode == Mode::CreateTruncate) {
            // A link at the name is replaced by the new file: what it points
            // to is never written.
            Changing(ChangeKind::Delete, *host);
            if (::unlink(host->c_str()) != 0) {
                if (status) *status = FromErrno(errno);
                return f;
            }
            exists = false;
        } else {
            exists = StatHost(*host, st);
        }
    }
    // A pipe or a device is never opened (a pipe would wait for a writer)
    // and never replaced by a file.
    if (exists && IsSpecialMode(st.st_mode)) {
        if (status) *status = IoStatus::NotRegularFile;
        return f;
    }
    // A directory is no file; a read-only file is not opened for writing
    // (checked here too, since root would be let through by the kernel).
    if (exists && (S_ISDIR(st.st_mode) || (mode != Mode::Read && !(st.st_mode & S_IWUSR)))) {
        if (status) *status = mode == Mode::CreateNew ? IoStatus::Exists : IoStatus::AccessDenied;
        return f;
    }
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
        case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    if (creates) Changing(ChangeKind::Create, *host);
    // What stands at the name may have changed since the check above.
    bool special = false;
    int fd = OpenPlainHost(*host, flags, 0666, &special);
    if (fd < 0) {
        // ELOOP: a link appeared at the name after the check above.
        if (status)
            *status = special ? IoStatus::NotRegularFile : errno == ELOOP ? IoStatus::Exists : FromErrno(errno);
        return f;
    }
    // Unshared opens hold an exclusive lock, shared reads a shared one, so
    // that the two exclude each other as Windows sharing modes do.
    int lock = (mode == Mode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (::flock(fd, lock) != 0) {
        ::close(fd);
        if (status) *status = IoStatus::SharingViolation;
        return f;
    }
    // An empty file is not cut: on ext4 that costs a journal transaction
    // per file, three times the rest of making a small file.
    struct stat opened{};
    if (mode == Mode::CreateTruncate && (::fstat(fd, &opened) != 0 || opened.st_size != 0)) {
        Changing(ChangeKind::SetLength, fd);
        if (::ftruncate(fd, 0) != 0) {
            s = FromErrno(errno);
            ::close(fd);
            if (status) *status = s;
            return f;
        }
    }
    f.handle_ = fd;
    if (status) *status = IoStatus::Ok;
    return f;
}

File File::CreateUnnamed(const std::string& near, IoStatus* status) {
    File f;
#ifdef O_TMPFILE
    if (FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    // Naming the file later goes through /proc.
    if (::access("/proc/self/fd", X_OK) != 0) {
        if (status) *status = IoStatus::Other;
        return f;
    }
    IoStatus s = IoStatus::Ok;
    const std::string nearPath = ExtractFileDir(near);
    auto host = ResolveHostPath(nearPath.empty() ? std::string(".") : nearPath, &s);
    if (!host) {
        if (status) *status = s;
        return f;
    }
    int fd = ::open(host->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (status) *status = FromErrno(errno);
        return f;
    }
    f.handle_ = fd;
    if (status) *status = IoStatus::Ok;
#else
    (void)near;
    if (status) *status = IoStatus::Other;
#endif
    return f;
}

std::string TemporaryFolder() {
    std::string dir = GetEnv("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

File File::CreateTemporary(IoStatus* status) {
    File f;
    if (FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    std::string dir = GetEnv("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    std::string name = dir + "/karvex-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        if (status) *status = FromErrno(errno);
        return f;
    }
    // Unnamed from the start: nothing is left behind whatever happens.
    ::unlink(name.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    f.handle_ = fd;
    if (status) *status = IoStatus::Ok;
    return f;
}

IoStatus File::LinkAs(const std::string& path) {
    if (handle_ < 0) return IoStatus::Other;
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    const std::string self = "/proc/self/fd/" + std::to_string(handle_);
    Changing(ChangeKind::Create, *host);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host->c_str(), AT_SYMLINK_FOLLOW) != 0) return FromErrno(errno);
    return IoStatus::Ok;
}

IoStatus File::SetPermissions(uint32_t permissions) {
    if (handle_ < 0) return IoStatus::Other;
    return ::fchmod(static_cast<int>(handle_), static_cast<mode_t>(permissions & 07777)) == 0 ? IoStatus::Ok
                                                                                             : FromErrno(errno);
}

namespace {

// The extended attribute that marks a work file: "process <id>".
[[maybe_unused]] constexpr const char* kWorkMark = "user.karvex.work";

}  // namespace

IoStatus File::MarkAsWorkFile(uint32_t owner) {
    if (handle_ < 0) return IoStatus::Other;
#ifdef __linux__
    const std::string mark = "process " + std::to_string(owner);
    if (::fsetxattr(static_cast<int>(handle_), kWorkMark, mark.data(), mark.size(), 0) == 0) return IoStatus::Ok;
    return FromErrno(errno);
#else
    (void)owner;
    return IoStatus::Other;
#endif
}

bool File::IsOpen() const { return handle_ >= 0; }

size_t File::Read(void* buffer, size_t size) {
    if (handle_ < 0) return 0;
    if (FaultInjected(FaultPoint::Read)) {
        last_ = IoStatus::Other;
        return 0;
    }
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(static_cast<int>(handle_), p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            last_ = FromErrno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool File::ReadExact(void* buffer, size_t size) { return Read(buffer, size) == size; }

bool File::Write(const void* data, size_t size) {
    if (handle_ < 0) return false;
    if (FaultInjected(FaultPoint::Write)) {
        last_ = IoStatus::NoSpace;
        return false;
    }
    Changing(ChangeKind::Write, static_cast<int>(handle_), static_cast<int64_t>(size));
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(static_cast<int>(handle_), p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            last_ = FromErrno(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::Seek(int64_t position) {
    if (handle_ < 0 || position < 0) return false;
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) == position;
}

int64_t File::Position() const {
    if (handle_ < 0) return -1;
    return ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
}

bool File::SetEnd() {
    if (handle_ < 0) return false;
    off_t pos = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
    if (pos >= 0) Changing(ChangeKind::SetLength, static_cast<int>(handle_), pos);
    if (pos < 0 || ::ftruncate(static_cast<int>(handle_), pos) != 0) {
        last_ = FromErrno(errno);
        return false;
    }
    return true;
}

int64_t File::Length() const {
    struct stat st{};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return -1;
    return st.st_size;
}

bool File::Sync() {
    if (handle_ < 0) return false;
    if (FaultInjected(FaultPoint::Sync)) {
        last_ = IoStatus::Other;
        return false;
    }
    Changing(ChangeKind::SyncFile, static_cast<int>(handle_));
    if (::fsync(static_cast<int>(handle_)) == 0) return true;
    last_ = FromErrno(errno);
    return false;
}

void File::Close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool FileExists(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    return host && StatHost(*host, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    return host && StatHost(*host, st) && S_ISDIR(st.st_mode);
}

bool IsSpecialFile(const std::string& path) {
    auto host = ResolveHostPath(path);
    return host && IsSpecialHost(*host);
}

std::optional<FileId> FileIdOf(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    if (!host || !StatHost(*host, st)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    auto host = ResolveHostPath(path);
    struct stat st{};
    if (!host || !StatHost(*host, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp stamp;
    stamp.size = static_cast<int64_t>(st.st_size);
    // As Wine converts it: seconds from 1601, in 100 ns units, plus the rest.
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    stamp.written = (static_cast<int64_t>(st.st_mtim.tv_sec) + kSeconds1601To1970) * 10000000 + st.st_mtim.tv_nsec / 100;
    stamp.id = FileId{0, static_cast<uint64_t>(st.st_ino)};
    return stamp;
}

IoStatus LinkFile(const std::string& existing, const std::string& newPath) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(existing, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(newPath, &s);
    if (!dst) return s;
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
    if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    char mark[64] = {};
    const ssize_t n = ::lgetxattr(host->c_str(), kWorkMark, mark, sizeof mark - 1);
    if (n <= 0) return false;
    const std::string_view text(mark, static_cast<size_t>(n));
    constexpr std::string_view kPrefix = "process ";
    if (text.substr(0, kPrefix.size()) != kPrefix) return false;
    long long owner = 0;
    for (char c : text.substr(kPrefix.size())) {
        if (c < '0' || c > '9' || owner > 0x7fffffff) return false;
        owner = owner * 10 + (c - '0');
    }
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
    return ::chmod(host->c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0
               ? IoStatus::Ok
               : FromErrno(errno);
}

IoStatus CreateDirectoryLevel(const std::string& path) {
    if (FaultInjected(FaultPoint::MakeFolder)) return IoStatus::NoSpace;
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    Changing(ChangeKind::MakeFolder, *host);
    return ::mkdir(host->c_str(), 0777) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus RemoveEmptyDirectory(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    Changing(ChangeKind::RemoveFolder, *host);
    return ::rmdir(host->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus CopyFileReplace(const std::string& from, const std::string& to) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(to, &s);
    if (!dst) return s;
    struct stat st{}, sst{};
    if (StatHost(*dst, st)) {
        if (IsSpecialMode(st.st_mode)) return IoStatus::NotRegularFile;
        if (S_ISDIR(st.st_mode)) return IoStatus::AccessDenied;
        if (!(st.st_mode & S_IWUSR)) return IoStatus::AccessDenied;  // read-only target
        // Truncating the target would empty the source.
        if (StatHost(*src, sst) && sst.st_dev == st.st_dev && sst.st_ino == st.st_ino)
            return IoStatus::SharingViolation;
    }
    return CopyHost(*src, *dst, false);
}

IoStatus CopyFileNew(const std::string& from, const std::string& to) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(to, &s);
    if (!dst) return s;
    return CopyHost(*src, *dst, true);
}

IoStatus DeleteFileAt(const std::string& path) {
    if (FaultInjected(FaultPoint::Delete)) return IoStatus::AccessDenied;
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    struct stat st{};
    if (!StatHost(*host, st)) return FromErrno(errno);
    if (IsSpecialMode(st.st_mode)) return IoStatus::NotRegularFile;
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return IoStatus::AccessDenied;
    Changing(ChangeKind::Delete, *host);
    return ::unlink(host->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus RenameReplace(const std::string& from, const std::string& to) {
    if (FaultInjected(FaultPoint::Rename)) return IoStatus::Other;
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(to, &s);
    if (!dst) return s;
    if (IsSpecialHost(*dst)) return IoStatus::NotRegularFile;
    Changing(ChangeKind::Rename, *src, *dst);
    return ::rename(src->c_str(), dst->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus SyncFolder(const std::string& path) {
    if (FaultInjected(FaultPoint::Sync)) return IoStatus::Other;
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    Changing(ChangeKind::SyncFolder, *host);
    s = ::fsync(fd) == 0 ? IoStatus::Ok : FromErrno(errno);
    ::close(fd);
    return s;
}

IoStatus DeleteTree(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    return DeleteTreeHost(*host);
}

IoStatus MoveFolderInto(const std::string& from, const std::string& intoFolder) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(intoFolder, &s);
    if (!dst) return s;
    struct stat st{};
    if (!StatHost(*src, st) || !S_ISDIR(st.st_mode)) return IoStatus::NotFound;
    if (!StatHost(*dst, st) || !S_ISDIR(st.st_mode)) return IoStatus::NotFound;
    std::string name = src->substr(src->find_last_of('/') + 1);
    return MergeMoveHost(*src, *dst + "/" + name);
}

std::vector<FoundFile> FindFiles(const std::string& mask) {
    std::vector<FoundFile> found;
    const std::string folder = MaskFolderPrefix(mask);
    const std::string pattern = MaskPattern(mask);
    std::string hostDir;
    if (folder.empty()) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return found;
        hostDir = buf;
    } else {
        auto host = ResolveHostPath(folder);
        if (!host) return found;
        hostDir = *host;
    }
    if (pattern.empty()) return found;
    // Windows: "*.*" matches every name, also one without a dot.
    std::string winPattern = pattern;
    if (winPattern.size() >= 2 && winPattern.compare(winPattern.size() - 2, 2, ".*") == 0 &&
        winPattern.find_first_of("*?") < winPattern.size() - 2)
        winPattern.erase(winPattern.size() - 2);
    std::string escaped;
    for (char c : winPattern) {
        if (c == '[') {
            escaped += "[[]";
        } else {
            escaped += c;
        }
    }
    const std::string lowerPattern = LowerName(escaped);
    DIR* d = ::opendir(hostDir.empty() ? "/" : hostDir.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        const std::string hostName = e->d_name;
        if (hostName == "." || hostName == "..") continue;
        // Names are handed up in the program's own form (Windows-1252) where
        // they have one; a name that form cannot hold keeps its host bytes.
        // Letter case does not count, beyond A-Z too, as in Windows' search.
        std::string name = posix::ProgramName(hostName);
        if (MatchMask(lowerPattern, LowerName(name)) != MaskResult::Match) {
            if (name == hostName || MatchMask(lowerPattern, LowerName(hostName)) != MaskResult::Match) continue;
            name = hostName;
        }
        struct stat st{};
        bool isDir = StatHost(hostDir + "/" + hostName, st) && S_ISDIR(st.st_mode);
        found.push_back({name, isDir});
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return found;
}

std::string CurrentDirectory() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    return buf;
}

IoStatus ChangeCurrentDirectory(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    return ::chdir(host->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

std::string MakeAbsolute(const std::string& path) {
    if (path.empty()) return CurrentDirectory();
    WinPath parsed = ParseWinPath(path);
    if (parsed.drive || parsed.rooted) return path;
    std::string cwd = CurrentDirectory();
    return JoinWinPath(cwd, path);
}

std::string MakeTempDirectory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return buf.data();
}

bool HostIsWindows() { return false; }

std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void SetEnv(const std::string& name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
