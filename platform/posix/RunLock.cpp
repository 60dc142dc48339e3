#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/WinPath.h"
#include "platform/posix/HostPath.h"

namespace platform {

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0 && text.size() < 4096) {
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

IoStatus FromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return IoStatus::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return IoStatus::AccessDenied;
        case ENOSPC: return IoStatus::NoSpace;
        default: return IoStatus::Other;
    }
}

}  // namespace

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

RunLock::~RunLock() { Release(); }

RunLock::RunLock(RunLock&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

RunLock RunLock::Acquire(const std::string& folder, const std::string& description, Result* result,
                         std::string* holder, IoStatus* status) {
    RunLock lock;
    auto fail = [&](IoStatus s) {
        if (result) *result = Result::Failed;
        if (status) *status = s;
        return RunLock();
    };
    IoStatus s = IoStatus::Ok;
    auto dir = posix::ResolveHostPath(folder, &s);
    if (!dir) return fail(s);
    const std::string path = *dir + "/" + kRunLockName;
    // A run that releases the lock removes the file first: a file taken
    // meanwhile is no longer the lock file, and is given up for a new one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return fail(FromErrno(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err != EWOULDBLOCK) {
                ::close(fd);
                return fail(FromErrno(err));
            }
            if (holder) *holder = ReadAll(fd);
            ::close(fd);
            if (result) *result = Result::Busy;
            if (status) *status = IoStatus::SharingViolation;
            return RunLock();
        }
        struct stat opened{}, named{};
        if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) == 0) {
            const std::string text = description + "\n";
            (void)!::pwrite(fd, text.data(), text.size(), 0);
        }
        lock.handle_ = fd;
        lock.path_ = path;
        if (result) *result = Result::Held;
        if (status) *status = IoStatus::Ok;
        return lock;
    }
    return fail(IoStatus::Other);
}

void RunLock::Release() {
    if (handle_ == -1) return;
    ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace platform
