#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/WinPath.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::FromErrno;

namespace {

// How often the name is looked at again when what stands there changes
// under this run (a lock file removed, replaced or not yet written), with a
// short pause between looks.
constexpr int kAttempts = 50;

void Pause() {
    timespec wait{0, 20 * 1000 * 1000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

enum class Lock { Taken, Busy, Failed };

// The locks of an open lock file, both without waiting: a flock, which other
// native runs take, and an fcntl write lock on kRunLockOffset, the byte that
// Wine's server locks for a Windows run's LockFileEx. The byte lock is an
// open file description lock where the kernel has them: it belongs to this
// descriptor as the flock does, so closing another descriptor of the file
// does not drop it, and it conflicts with the server's record lock. Where
// the file system keeps no record locks, Wine's server takes none either,
// and the flock alone stands.
Lock TakeLocks(int fd, int* err) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno;
        return *err == EWOULDBLOCK ? Lock::Busy : Lock::Failed;
    }
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(kRunLockOffset);
    range.l_len = 1;
    int result = -1;
#ifdef F_OFD_SETLK
    result = ::fcntl(fd, F_OFD_SETLK, &range);
    if (result != 0 && errno == EINVAL) result = ::fcntl(fd, F_SETLK, &range);
#else
    result = ::fcntl(fd, F_SETLK, &range);
#endif
    if (result == 0) return Lock::Taken;
    *err = errno;
    switch (*err) {
        case EAGAIN:
        case EACCES: return Lock::Busy;
        case ENOLCK:
        case ENOTSUP:
        case EIO: return Lock::Taken;
        default: return Lock::Failed;
    }
}

// The text of a lock file, made durable: a lock file that a power cut left
// empty would no longer be known as ours.
bool WriteText(int fd, const std::string& text) {
    if (::ftruncate(fd, 0) != 0) return false;
    if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
    return ::fsync(fd) == 0;
}

enum class Made { Yes, Exists, Busy, Failed };

// Makes the lock file at path, already written and locked. Where the host
// has unnamed files it is written and locked unnamed and then linked to the
// name, which fails when the name is taken: no other run ever finds it
// empty or unlocked. Otherwise it is created exclusively and written at
// once (a run that meets it empty waits for its text).
Made MakeLockFile(const std::string& dir, const std::string& path, const std::string& text, int* fd, int* err) {
#ifdef O_TMPFILE
    int unnamed = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        if (TakeLocks(unnamed, err) == Lock::Taken && WriteText(unnamed, text)) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                *fd = unnamed;
                return Made::Yes;
            }
            if (errno == EEXIST) {
                ::close(unnamed);
                *err = EEXIST;
                return Made::Exists;
            }
        }
        ::close(unnamed);  // not linked: the file goes with it
    }
#endif
    (void)dir;
    int named = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (named < 0) {
        *err = errno;
        return *err == EEXIST ? Made::Exists : Made::Failed;
    }
    const Lock lock = TakeLocks(named, err);
    if (lock != Lock::Taken) {
        // Another run opened the new file and locked it first: it is theirs now.
        ::close(named);
        return lock == Lock::Busy ? Made::Busy : Made::Failed;
    }
    if (!WriteText(named, text)) {
        *err = errno;
        ::unlink(path.c_str());
        ::close(named);
        return Made::Failed;
    }
    *fd = named;
    return Made::Yes;
}

}  // namespace

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

RunLock RunLock::Acquire(const std::string& folder, const std::string& description, Result* result,
                         std::string* holder, IoStatus* status) {
    auto report = [&](Result r, IoStatus s) {
        if (result) *result = r;
        if (status) *status = s;
    };
    auto finish = [&](Result r, IoStatus s) {
        report(r, s);
        return RunLock();
    };
    auto busy = [&](int fd) {
        if (holder) *holder = fd >= 0 ? ReadAll(fd) : std::string();
        if (fd >= 0) ::close(fd);
        return finish(Result::Busy, IoStatus::SharingViolation);
    };
    auto notOurs = [&](int fd) {
        if (fd >= 0) ::close(fd);
        return finish(Result::NotOurs, IoStatus::Exists);
    };
    IoStatus s = IoStatus::Ok;
    auto dir = posix::ResolveHostPath(folder, &s);
    if (!dir) return finish(Result::Failed, s);
    const std::string path = *dir + "/" + kRunLockName;
    const std::string text = description + "\n";
    std::string left;  // what the lock file of a killed run said

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool last = attempt == kAttempts - 1;
        int fd = -1;
        int err = 0;
        const Made made = MakeLockFile(*dir, path, text, &fd, &err);
        if (made == Made::Busy) return busy(-1);
        if (made == Made::Failed) return finish(Result::Failed, FromErrno(err));
        if (made == Made::Yes) {
            RunLock lock;
            lock.handle_ = fd;
            lock.path_ = path;
            lock.leftBy_ = std::move(left);
            report(Result::Held, IoStatus::Ok);
            return lock;
        }

        // Something stands at the name. It is opened without following a
        // link and without waiting on a device, and looked at before any
        // byte of it is written.
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            if (err == ENOENT) continue;  // removed meanwhile
            if (err == ELOOP || err == EISDIR || err == ENXIO || err == EOPNOTSUPP) return notOurs(-1);
            // A lock file of ours is never read-only to the user who made it.
            struct stat named{};
            if (err == EACCES && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
                named.st_uid == ::geteuid() && (named.st_mode & S_IWUSR) == 0)
                return notOurs(-1);
            return finish(Result::Failed, FromErrno(err));
        }
        struct stat opened{};
        if (::fstat(fd, &opened) != 0) {
            err = errno;
            ::close(fd);
            return finish(Result::Failed, FromErrno(err));
        }
        // A lock file of ours is a plain file under this one name.
        if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) return notOurs(fd);
        // A Windows run writes its text just after making the file.
        if (opened.st_size == 0 && !last) {
            ::close(fd);
            Pause();
            continue;
        }
        const Lock locked = TakeLocks(fd, &err);
        if (locked == Lock::Busy) return busy(fd);
        if (locked == Lock::Failed) {
            ::close(fd);
            return finish(Result::Failed, FromErrno(err));
        }
        // A run that releases the lock removes the file first: a file taken
        // meanwhile is no longer the lock file, and is given up for a new one.
        struct stat named{};
        if (::lstat(path.c_str(), &named) != 0 || !SameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        std::string found = ReadAll(fd);
        if (!IsRunLockText(found)) return notOurs(fd);
        // The lock file of a run that was killed. It is removed while this
        // run holds it and made anew: a run that opened it meanwhile finds
        // it gone from the name once it gets the lock, and a Windows run
        // that still has it open removes, when it closes it, only that file.
        left = std::move(found);
        ::unlink(path.c_str());
        ::close(fd);
    }
    return finish(Result::Failed, IoStatus::Other);
}

void RunLock::Release() {
    if (handle_ == -1) return;
    const int fd = static_cast<int>(handle_);
    // Only the file this lock holds is removed, never what stands at the
    // name in its place.
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && SameFile(opened, named))
        ::unlink(path_.c_str());
    ::close(fd);
    handle_ = -1;
}

}  // namespace platform
