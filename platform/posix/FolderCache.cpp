#include "platform/posix/FolderCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Text.h"

namespace platform::posix {

namespace {

struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
    size_t operator()(const FolderId& id) const {
        return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

FolderId IdOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names of one folder, grouped by their lowercase form, each group in
// byte order.
class Listing {
public:
    void Add(const std::string& name) {
        std::vector<std::string>& names = byLower_[LowerName(name)];
        auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at == names.end() || *at != name) names.insert(at, name);
    }
    void Remove(const std::string& name) {
        auto group = byLower_.find(LowerName(name));
        if (group == byLower_.end()) return;
        std::vector<std::string>& names = group->second;
        auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at != names.end() && *at == name) names.erase(at);
        if (names.empty()) byLower_.erase(group);
    }
    std::optional<std::string> Find(const std::string& lower) const {
        auto group = byLower_.find(lower);
        if (group == byLower_.end()) return std::nullopt;
        return group->second.front();
    }

private:
    std::unordered_map<std::string, std::vector<std::string>> byLower_;
};

// Reads the open folder fd (closed here) into listing.
bool ReadFolder(int fd, Listing& listing) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(d))
        if (!IsDotOrDotDot(e->d_name)) listing.Add(e->d_name);
    ::closedir(d);
    return true;
}

// The first name in byte order of the open folder fd (closed here) whose
// lowercase form is lower; nothing is kept.
std::optional<std::string> ScanFolder(int fd, const std::string& lower) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        if (IsDotOrDotDot(e->d_name)) continue;
        std::string entry = e->d_name;
        if (LowerName(entry) != lower) continue;
        if (!best || entry < *best) best = std::move(entry);
    }
    ::closedir(d);
    return best;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

#ifdef __linux__

// Names created, removed and renamed inside the folder, and the folder's own removal.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose folders other machines change too: the notification
// reports only the changes made through this machine's kernel.
bool OnNetworkFileSystem(int fd) {
    struct statfs fs{};
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<uint32_t>(fs.f_type)) {
        case 0x6969u:      // NFS
        case 0x517Bu:      // SMB
        case 0xFF534D42u:  // CIFS
        case 0xFE534D42u:  // SMB2
        case 0x65735546u:  // FUSE (sshfs, virtiofs, ...)
        case 0x01021997u:  // 9P
        case 0x00C36400u:  // Ceph
        case 0x5346414Fu:  // AFS
        case 0x6B414653u:  // kAFS
        case 0x73757245u:  // Coda
        case 0x564Cu:      // NCP
        case 0x7461636Fu:  // OCFS2
        case 0x01161970u:  // GFS2
        case 0x0BD00BD0u:  // Lustre
        case 0x786F4256u:  // VirtualBox shared folders
            return true;
        default:
            return false;
    }
}

int OpenNotification() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

#else

int OpenNotification() { return -1; }

#endif

}  // namespace

struct FolderCache::State {
    struct Kept {
        Listing listing;
        int watch = -1;
        uint64_t lastUse = 0;
    };

    size_t maxFolders = 0;
    int notify = -1;  // the change notification; -1: nothing is kept
    uint64_t reads = 0;
    uint64_t clock = 0;
    std::unordered_map<FolderId, Kept, FolderIdHash> kept;
    std::unordered_map<int, FolderId> byWatch;

    void Forget(std::unordered_map<FolderId, Kept, FolderIdHash>::iterator it);
    void ForgetAll();
    void StopKeeping();
    void Drain();
    void Apply(uint32_t mask, int watch, const char* name);
    std::optional<std::string> Read(int fd, const std::string& lower);
};

void FolderCache::State::Forget(std::unordered_map<FolderId, Kept, FolderIdHash>::iterator it) {
#ifdef __linux__
    ::inotify_rm_watch(notify, it->second.watch);
#endif
    byWatch.erase(it->second.watch);
    kept.erase(it);
}

void FolderCache::State::ForgetAll() {
    while (!kept.empty()) Forget(kept.begin());
}

void FolderCache::State::StopKeeping() {
    ForgetAll();
    if (notify >= 0) ::close(notify);
    notify = -1;
}

// Applies every change reported so far to the kept listings.
void FolderCache::State::Drain() {
#ifdef __linux__
    alignas(inotify_event) char buffer[16384];
    while (notify >= 0) {
        ssize_t n = ::read(notify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // The reports cannot be read: no kept listing can be trusted.
            StopKeeping();
            return;
        }
        for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(n);) {
            inotify_event e{};
            std::memcpy(&e, buffer + at, sizeof e);
            const char* name = buffer + at + sizeof e;
            Apply(e.mask, e.wd, e.len ? name : "");
            at += sizeof e + e.len;
        }
        // Room left for the longest report: the queue was empty.
        if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
#endif
}

void FolderCache::State::Apply(uint32_t mask, int watch, const char* name) {
#ifdef __linux__
    if (mask & IN_Q_OVERFLOW) {
        // Reports were lost: every listing is read again when next needed.
        ForgetAll();
        return;
    }
    auto w = byWatch.find(watch);
    if (w == byWatch.end()) return;  // a folder no longer kept
    auto it = kept.find(w->second);
    if (it == kept.end()) {
        byWatch.erase(w);
        return;
    }
    if (mask & IN_IGNORED) {
        // The kernel ended the watch (the folder is gone).
        byWatch.erase(w);
        kept.erase(it);
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
        Forget(it);
        return;
    }
    if (!*name) return;
    if (mask & (IN_CREATE | IN_MOVED_TO))
        it->second.listing.Add(name);
    else if (mask & (IN_DELETE | IN_MOVED_FROM))
        it->second.listing.Remove(name);
#else
    (void)mask;
    (void)watch;
    (void)name;
#endif
}

// Reads the open folder fd (closed here) and answers from it; keeps its
// listing when the folder can be watched.
std::optional<std::string> FolderCache::State::Read(int fd, const std::string& lower) {
#ifdef __linux__
    struct stat st{};
    if (notify >= 0 && ::fstat(fd, &st) == 0) {
        const FolderId id = IdOf(st);
        auto known = kept.find(id);
        if (known != kept.end()) {
            // The path changed since it was looked at, and leads to a folder kept already.
            ::close(fd);
            known->second.lastUse = ++clock;
            return known->second.listing.Find(lower);
        }
        // The watch is placed on the open folder itself, before it is read,
        // so that every change after the read began is reported.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int watch = OnNetworkFileSystem(fd) ? -1 : ::inotify_add_watch(notify, self.c_str(), kWatchMask);
        if (watch >= 0) {
            ++reads;
            Listing listing;
            if (!ReadFolder(fd, listing)) {
                if (!byWatch.count(watch)) ::inotify_rm_watch(notify, watch);
                return std::nullopt;
            }
            std::optional<std::string> found = listing.Find(lower);
            // A watch is one per folder: a number still listed belongs to no kept folder now.
            if (auto stale = byWatch.find(watch); stale != byWatch.end()) kept.erase(stale->second);
            kept[id] = Kept{std::move(listing), watch, ++clock};
            byWatch[watch] = id;
            // Changes made while the folder was read.
            Drain();
            while (kept.size() > maxFolders) {
                auto oldest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                });
                Forget(oldest);
            }
            auto now = kept.find(id);
            return now != kept.end() ? now->second.listing.Find(lower) : found;
        }
    }
#endif
    ++reads;
    return ScanFolder(fd, lower);
}

FolderCache::FolderCache(size_t maxFolders) : state_(std::make_unique<State>()) {
    state_->maxFolders = std::max<size_t>(maxFolders, 1);
    state_->notify = OpenNotification();
}

FolderCache::~FolderCache() { state_->StopKeeping(); }

std::optional<std::string> FolderCache::FindNoCase(const std::string& dir, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = *state_;
    const std::string host = dir.empty() ? "/" : dir;
    const std::string lower = LowerName(name);
    if (s.notify >= 0) {
        struct stat st{};
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        s.Drain();
        auto it = s.kept.find(IdOf(st));
        if (it != s.kept.end()) {
            it->second.lastUse = ++s.clock;
            std::optional<std::string> found = it->second.listing.Find(lower);
            // A name found is checked on the disk as well (one lstat): the
            // answer never names an entry that is not there.
            if (!found || Exists(host + (host.back() == '/' ? "" : "/") + *found)) return found;
            s.Forget(it);
        }
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return s.Read(fd, lower);
}

uint64_t FolderCache::FolderReads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->reads;
}

bool FolderCache::KeepsListings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->notify >= 0;
}

FolderCache& ProcessFolderCache() {
    // Never destroyed: see the header.
    union Holder {
        Holder() : cache() {}
        ~Holder() {}
        FolderCache cache;
    };
    static Holder holder;
    return holder.cache;
}

}  // namespace platform::posix
