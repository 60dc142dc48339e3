#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/HostFiles.h"

namespace platform::posix {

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

bool IsSpecialMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }
bool IsSpecialHost(const std::string& host) {
    struct stat st{};
    return StatHost(host, st) && IsSpecialMode(st.st_mode);
}

int OpenPlainHost(const std::string& host, int flags, mode_t mode, bool* special, bool allowFolder) {
    *special = false;
    // An exclusive create makes a new plain file or fails: there is nothing
    // to wait on and nothing else to refuse.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return ::open(host.c_str(), flags, mode);
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || (IsSpecialMode(st.st_mode) || (!allowFolder && S_ISDIR(st.st_mode)))) {
        *special = IsSpecialMode(st.st_mode);
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    // The status flags are the ones given, which hold no other than
    // O_NONBLOCK (access and creation flags are not status flags).
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void Changing(ChangeKind kind, const std::string& path, const std::string& path2) {
    FileChange change;
    change.kind = kind;
    change.path = path.c_str();
    change.path2 = path2.empty() ? nullptr : path2.c_str();
    BeforeChange(change);
}
void Changing(ChangeKind kind, int handle, int64_t size) {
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

}  // namespace platform::posix
