#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/WinPath.h"
#include "platform/posix/FolderListingsBody.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::Changing;
using posix::FromErrno;
using posix::IsSpecialMode;
using posix::kWorkMark;
using posix::OpenPlainHost;
using posix::ResolveHostPath;
using posix::StatHost;

File File::Open(const std::string& path, Mode mode, IoStatus* status, FolderListings* listings) {
    File f;
    const bool creates = mode == Mode::CreateTruncate || mode == Mode::CreateNew;
    if (creates && FaultInjected(FaultPoint::Create)) {
        if (status) *status = IoStatus::NoSpace;
        return f;
    }
    IoStatus s = IoStatus::Ok;
    posix::ListedName listed;
    posix::SeenHost seen;
    auto host = ResolveHostPath(path, &s, creates ? listings : nullptr, &listed, &seen);
    if (!host) {
        if (status) *status = s;
        return f;
    }
    struct stat st = seen.st;
    bool exists = seen.seen || (!seen.absent && ::lstat(host->c_str(), &st) == 0);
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
    // A name a kept listing says is absent is created exclusively: should a
    // file have come to the name since, the folder is looked at afresh.
    if (listed.absent) flags |= O_EXCL;
    if (creates) Changing(ChangeKind::Create, *host);
    // What stands at the name may have changed since the check above.
    bool special = false;
    struct stat opened{};
    int fd = OpenPlainHost(*host, flags, 0666, &special);
    if (fd < 0 && listed.absent && errno == EEXIST && mode == Mode::CreateTruncate) {
        listings->body().Forget(listed.folder);
        return Open(path, mode, status, nullptr);
    }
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
    // per file, three times the rest of making a small file. The length is
    // looked at under the lock, except for a file this open made
    // exclusively, which began empty.
    if (mode == Mode::CreateTruncate && !(flags & O_EXCL) && (::fstat(fd, &opened) != 0 || opened.st_size != 0)) {
        Changing(ChangeKind::SetLength, fd);
        if (::ftruncate(fd, 0) != 0) {
            s = FromErrno(errno);
            ::close(fd);
            if (status) *status = s;
            return f;
        }
    }
    if (listed.listed) listings->body().Created(listed.folder, host->substr(host->rfind('/') + 1));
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

void File::StartWriteback() {
#ifdef __linux__
    if (handle_ >= 0) (void)::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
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

}  // namespace platform
