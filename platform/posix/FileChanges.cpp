/*
 * Carries out file-system changes on a POSIX host. Each public call first turns the program's path
 * into a host path with ResolveHostPath, returning that status when it fails. It then announces
 * each change through Changing before the system call that makes it. Copies go through CopyHost,
 * which reads and writes in 64 KiB blocks, and folder deletes and moves walk the tree recursively.
 * Some calls check FaultInjected first and return a set failure status. CopyFileReplace also keeps
 * a caller's FolderListings in step with a name it creates.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/Faults.h"
#include "platform/posix/FolderListingsBody.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::Changing;
using posix::FromErrno;
using posix::IsSpecialHost;
using posix::IsSpecialMode;
using posix::OpenPlainHost;
using posix::ResolveHostPath;
using posix::StatHost;

namespace {

// Copies host file from to host file to. Exclusive: `to` must not exist
// (anything there, a link included, gives Exists), and a copy that fails
// part way is removed. Otherwise an existing file is overwritten and a link
// standing at `to` is replaced, never written through. A pipe or a device
// is neither read nor written.
IoStatus CopyHost(const std::string& from, const std::string& to, bool exclusive) {
    bool special = false;
    int in = OpenPlainHost(from, O_RDONLY | O_CLOEXEC, 0, &special);
    // A failed open of a special source gives NotRegularFile, and a folder as source (EISDIR) is
    // reported as AccessDenied rather than through FromErrno.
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
    // Only in replace mode is a link at the target unlinked first, so the O_NOFOLLOW open below
    // makes a fresh file instead of failing with ELOOP. In exclusive mode the link stays and the
    // open reports Exists.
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
    // The new file takes the source's permission bits (st_mode & 0777), as filtered by the process
    // umask.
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
    // A failed fstat counts as possibly non-empty, so the file is cut anyway.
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
        // Writes may be partial, so the rest of each block is written until off reaches n. Each
        // write is announced with the byte count still to go.
        while (off < n) {
            Changing(ChangeKind::Write, out, n - off);
            ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                result = FromErrno(errno);
                // This break leaves only the inner loop; the result check after it ends the read
                // loop too.
                break;
            }
            off += w;
        }
        if (result != IoStatus::Ok) break;
    }
    ::close(in);
    // A failed close can mean lost data, so it counts as an error unless an earlier error is
    // already kept.
    if (::close(out) != 0 && result == IoStatus::Ok) result = FromErrno(errno);
    // Only an exclusive copy removes its partial target; a failed replace leaves the cut or partly
    // written file in place.
    if (exclusive && result != IoStatus::Ok) ::unlink(to.c_str());
    return result;
}

// Uses lstat, so a link to a folder is removed as a link and never followed. Names are gathered
// and the folder closed before any entry is deleted. The first failure stops the walk and leaves
// the rest in place.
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
    // When nothing is at to, one rename moves the whole folder. Only across file systems (EXDEV)
    // is an empty folder made and its entries moved one by one.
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
            // rename replaces a file already at dst, which is how files merge into an existing
            // folder.
            if (::rename(src.c_str(), dst.c_str()) == 0) {
                s = IoStatus::Ok;
            } else if (errno == EXDEV) {
                // Across file systems a file is copied in replace mode, and the source is unlinked
                // only after the copy succeeds.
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
    // The source folder goes last, once every entry has moved; rmdir fails if anything is still in
    // it.
    Changing(ChangeKind::RemoveFolder, from);
    return ::rmdir(from.c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

}  // namespace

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

IoStatus CopyFileReplace(const std::string& from, const std::string& to, FolderListings* listings) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    posix::ListedName listed;
    auto dst = ResolveHostPath(to, &s, listings, &listed);
    if (!dst) return s;
    struct stat st{}, sst{};
    // A special file, a folder or a target lacking the owner's write bit is refused. A source and
    // target that are one file (same device and inode, as with a hard link) give SharingViolation.
    if (StatHost(*dst, st)) {
        if (IsSpecialMode(st.st_mode)) return IoStatus::NotRegularFile;
        if (S_ISDIR(st.st_mode)) return IoStatus::AccessDenied;
        if (!(st.st_mode & S_IWUSR)) return IoStatus::AccessDenied;  // read-only target
        // Truncating the target would empty the source.
        if (StatHost(*src, sst) && sst.st_dev == st.st_dev && sst.st_ino == st.st_ino)
            return IoStatus::SharingViolation;
    }
    // A name a kept listing says is absent is copied to exclusively: should a
    // file have come to the name since, the folder is looked at afresh.
    const IoStatus copied = CopyHost(*src, *dst, listed.absent);
    // Exists here means a file came to the name after the listing was kept. The folder's entry is
    // forgotten and the whole call runs again without listings.
    if (copied == IoStatus::Exists && listed.absent) {
        listings->body().Forget(listed.folder);
        return CopyFileReplace(from, to, nullptr);
    }
    // After a successful copy into a listed folder, the new name (the part after the last slash)
    // is recorded so the kept listing stays current.
    if (copied == IoStatus::Ok && listed.listed) listings->body().Created(listed.folder, dst->substr(dst->rfind('/') + 1));
    return copied;
}

IoStatus CopyFileNew(const std::string& from, const std::string& to) {
    IoStatus s = IoStatus::Ok;
    auto src = ResolveHostPath(from, &s);
    if (!src) return s;
    auto dst = ResolveHostPath(to, &s);
    if (!dst) return s;
    // Takes no listings and never replaces anything.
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
    // A folder, or a file lacking the owner's write bit, gives AccessDenied before anything is
    // unlinked.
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
    // rename would replace whatever is at the target, so a pipe or device there is refused first.
    if (IsSpecialHost(*dst)) return IoStatus::NotRegularFile;
    Changing(ChangeKind::Rename, *src, *dst);
    return ::rename(src->c_str(), dst->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

IoStatus SyncFolder(const std::string& path) {
    if (FaultInjected(FaultPoint::Sync)) return IoStatus::Other;
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    // fsync on a folder descriptor makes the entries created, renamed or removed in it durable.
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
    // Both ends must be existing folders; anything else, a failed stat included, gives NotFound.
    if (!StatHost(*src, st) || !S_ISDIR(st.st_mode)) return IoStatus::NotFound;
    if (!StatHost(*dst, st) || !S_ISDIR(st.st_mode)) return IoStatus::NotFound;
    // The moved folder keeps its last path component: moving /a/b into /c ends at /c/b, merging if
    // /c/b already exists.
    std::string name = src->substr(src->find_last_of('/') + 1);
    return MergeMoveHost(*src, *dst + "/" + name);
}

}  // namespace platform
