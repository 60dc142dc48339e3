// The power-loss mode of the tests' fault hook, for the POSIX body of the
// file layer (see platform/faults/TestFaults.h). Before each change the
// layer makes, this keeps what takes it back; a sync lets go of what it made
// durable; at the cut, everything still kept is taken back, latest first,
// and the process ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/faults/TestFaults.h"

namespace platform {
namespace {

// A file or folder, whatever names it has.
struct TId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const TId& other) const { return dev == other.dev && ino == other.ino; }
};

bool IdOf(const std::string& path, TId& id) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

std::string Absolute(const char* path) {
    if (path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// One change that is not durable yet, and what takes it back.
struct TUndo {
    ChangeKind kind = ChangeKind::Write;
    // Write, SetLength: the file, the old bytes from offset, the old length.
    TId file;
    int handle = -1;  // our own handle on the file (shared by its records)
    int64_t offset = 0;
    std::string oldBytes;
    int64_t oldLength = 0;
    // The others: the folder whose sync makes the change durable, the names,
    // and the file a rename replaced or a delete removed, kept under a name
    // of ours.
    TId folder;
    std::string path, path2, kept;
    mode_t mode = 0;
};

struct TPowerLoss {
    bool armed = false;
    int cutAt = 0;
    std::string keep;
    int keptCount = 0;
    std::vector<ChangeKind> calls;
    std::vector<TUndo> undo;  // in the order the changes were made
};

TPowerLoss& State() {
    static TPowerLoss state;
    return state;
}

void Complain(const char* what, const std::string& path) {
    std::fprintf(stderr, "power loss: cannot %s %s (%s)\n", what, path.c_str(), std::strerror(errno));
}

// A handle of our own on the open file `handle`: the file's writes are taken
// back through it even after the program closed or renamed the file. A new
// open, not a copy of the handle, so that the program's lock on the file
// ends when the program closes it.
int OwnHandle(int handle, const TId& file) {
    for (const TUndo& u : State().undo)
        if (u.handle >= 0 && u.file == file) return u.handle;
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int own = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    // A copy of the handle, where the file cannot be opened again (its
    // permissions changed): its lock then lasts until the mode lets go.
    if (own < 0) own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    return own;
}

std::string ReadAt(int handle, int64_t offset, int64_t length) {
    std::string bytes(static_cast<size_t>(length), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// Before bytes are written at the handle's position or the file's length is
// set: the bytes that will change, and the length.
void KeepData(const FileChange& change) {
    const int handle = static_cast<int>(change.handle);
    struct stat st{};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return;
    TUndo u;
    u.kind = change.kind;
    u.file = {st.st_dev, st.st_ino};
    u.handle = OwnHandle(handle, u.file);
    if (u.handle < 0) return Complain("keep the writes of", "handle " + std::to_string(handle));
    u.oldLength = st.st_size;
    if (change.kind == ChangeKind::Write) {
        const off_t at = ::lseek(handle, 0, SEEK_CUR);
        if (at < 0) return;
        u.offset = at;
        if (at < st.st_size) u.oldBytes = ReadAt(u.handle, at, std::min<int64_t>(change.size, st.st_size - at));
    } else {
        u.offset = change.size;
        if (change.size < st.st_size) u.oldBytes = ReadAt(u.handle, change.size, st.st_size - change.size);
    }
    State().undo.push_back(std::move(u));
}

// Copies the file at from to the new name to (where a link cannot be made).
bool CopyOut(const std::string& from, const std::string& to, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        return n >= 0 && ::symlink(target.substr(0, static_cast<size_t>(n)).c_str(), to.c_str()) == 0;
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    bool ok = out >= 0;
    char buffer[1 << 16];
    for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        ok = ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

// Keeps the file at path (about to be replaced or removed) under a name in
// the keep folder: a hard link, so that it is the same file, else a copy.
std::string KeepFile(const std::string& path, const struct stat& st) {
    TPowerLoss& state = State();
    // Named by process too: a folder may serve one process after another.
    const std::string kept =
        state.keep + "/" + std::to_string(::getpid()) + "-" + std::to_string(++state.keptCount);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0 || CopyOut(path, kept, st)) return kept;
    Complain("keep", path);
    return std::string();
}

void KeepName(const FileChange& change) {
    TUndo u;
    u.kind = change.kind;
    u.path = Absolute(change.path);
    struct stat st{};
    const bool exists = ::lstat(u.path.c_str(), &st) == 0;
    switch (change.kind) {
        case ChangeKind::Create:
        case ChangeKind::MakeFolder:
            if (exists) return;  // no new name
            break;
        case ChangeKind::Delete:
            if (!exists || S_ISDIR(st.st_mode)) return;
            u.kept = KeepFile(u.path, st);
            if (u.kept.empty()) return;
            break;
        case ChangeKind::RemoveFolder:
            if (!exists || !S_ISDIR(st.st_mode)) return;
            u.mode = st.st_mode & 07777;
            break;
        case ChangeKind::Rename: {
            if (!exists) return;
            u.path2 = Absolute(change.path2);
            struct stat target{};
            if (::lstat(u.path2.c_str(), &target) == 0) {
                if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return;  // nothing moves
                if (!S_ISDIR(target.st_mode)) {
                    u.kept = KeepFile(u.path2, target);
                    if (u.kept.empty()) return;
                }
            }
            break;
        }
        default:
            return;
    }
    // Durable with the folder that holds the (new) name.
    if (!IdOf(ParentOf(u.kind == ChangeKind::Rename ? u.path2 : u.path), u.folder)) return;
    State().undo.push_back(std::move(u));
}

void LetGo(TUndo& u) {
    if (!u.kept.empty()) ::unlink(u.kept.c_str());
    u.kept.clear();
}

// Closes our handles on files that no record needs any more.
void CloseUnused(std::vector<int> handles) {
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    for (const int handle : handles) {
        bool used = false;
        for (const TUndo& u : State().undo) used = used || u.handle == handle;
        if (!used) ::close(handle);
    }
}

// A sync: what it makes durable is no longer kept.
void MakeDurable(const FileChange& change) {
    TPowerLoss& state = State();
    TId id;
    if (change.kind == ChangeKind::SyncFile) {
        struct stat st{};
        if (::fstat(static_cast<int>(change.handle), &st) != 0) return;
        id = {st.st_dev, st.st_ino};
    } else if (!IdOf(Absolute(change.path), id)) {
        return;
    }
    const bool data = change.kind == ChangeKind::SyncFile;
    std::vector<TUndo> left;
    std::vector<int> released;
    for (TUndo& u : state.undo) {
        const bool isData = u.kind == ChangeKind::Write || u.kind == ChangeKind::SetLength;
        if (isData == data && (data ? u.file == id : u.folder == id)) {
            LetGo(u);
            if (u.handle >= 0) released.push_back(u.handle);
        } else {
            left.push_back(std::move(u));
        }
    }
    state.undo = std::move(left);
    CloseUnused(released);
}

void RemoveTree(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    if (DIR* d = ::opendir(path.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(d);
        for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    ::rmdir(path.c_str());
}

void TakeBack(const TUndo& u) {
    switch (u.kind) {
        case ChangeKind::Write:
        case ChangeKind::SetLength:
            if ((!u.oldBytes.empty() &&
                 ::pwrite(u.handle, u.oldBytes.data(), u.oldBytes.size(), static_cast<off_t>(u.offset)) !=
                     static_cast<ssize_t>(u.oldBytes.size())) ||
                ::ftruncate(u.handle, static_cast<off_t>(u.oldLength)) != 0)
                Complain("take back a write to", "handle " + std::to_string(u.handle));
            break;
        case ChangeKind::Create: {
            struct stat st{};
            if (::lstat(u.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(u.path.c_str());
            break;
        }
        case ChangeKind::MakeFolder:
            RemoveTree(u.path);
            break;
        case ChangeKind::RemoveFolder:
            if (::mkdir(u.path.c_str(), u.mode) != 0 && errno != EEXIST) Complain("make again", u.path);
            break;
        case ChangeKind::Delete:
            if (::rename(u.kept.c_str(), u.path.c_str()) != 0) Complain("bring back", u.path);
            break;
        case ChangeKind::Rename:
            if (::rename(u.path2.c_str(), u.path.c_str()) != 0) Complain("rename back", u.path2);
            if (!u.kept.empty() && ::rename(u.kept.c_str(), u.path2.c_str()) != 0) Complain("bring back", u.path2);
            break;
        default:
            break;
    }
}

[[noreturn]] void LosePower() {
    TPowerLoss& state = State();
    for (auto it = state.undo.rbegin(); it != state.undo.rend(); ++it) TakeBack(*it);
    ::_exit(faults::kPowerLossExit);
}

}  // namespace

void BeforeChange(const FileChange& change) {
    // Work spread over threads reaches the hook from each of them.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    TPowerLoss& state = State();
    if (!state.armed) return;
    state.calls.push_back(change.kind);
    if (static_cast<int>(state.calls.size()) == state.cutAt) LosePower();
    switch (change.kind) {
        case ChangeKind::Write:
        case ChangeKind::SetLength:
            KeepData(change);
            break;
        case ChangeKind::SyncFile:
        case ChangeKind::SyncFolder:
            MakeDurable(change);
            break;
        default:
            KeepName(change);
            break;
    }
}

namespace faults {

bool ArmPowerLoss(int cutAt, const std::string& keep) {
    DisarmPowerLoss();
    // One handle per file with writes not synced yet: room for many.
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    TPowerLoss& state = State();
    state.armed = true;
    state.cutAt = cutAt;
    state.calls.clear();
    state.keep = Absolute(keep.c_str());
    return true;
}

void DisarmPowerLoss() {
    TPowerLoss& state = State();
    std::vector<int> handles;
    for (TUndo& u : state.undo) {
        LetGo(u);
        if (u.handle >= 0) handles.push_back(u.handle);
    }
    state.undo.clear();
    CloseUnused(handles);
    state.armed = false;
    state.cutAt = 0;
    // The calls stay readable until the mode is armed again.
}

void LosePowerNow() { LosePower(); }

const std::vector<ChangeKind>& PowerLossCalls() { return State().calls; }

}  // namespace faults
}  // namespace platform
