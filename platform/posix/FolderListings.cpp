/*
 * Answers case-insensitive name look-ups in host folders, either by reading the folder afresh or
 * from listings that FolderListings::Body keeps by host folder path. A kept listing is used only
 * while a fresh stat of the folder gives the same stamp: device, inode, and write and change times
 * in nanoseconds. Otherwise the folder is read again and its listing kept, stamped from the open
 * descriptor, and the least recently used listings beyond maxFolders are dropped. Created adds a
 * name the caller just made without a reread; Forget drops a listing.
 */
#include "platform/posix/FolderListingsBody.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Encoding.h"
#include "platform/Text.h"

namespace platform::posix {

namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string HostFolder(const std::string& dir) { return dir.empty() ? "/" : dir; }

// Callers pass the result of HostFolder, which is never empty; "/" with "a" gives "/a", "/x" with
// "a" gives "/x/a".
std::string Join(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

FolderStamp StampOf(const struct stat& st) {
    // Seconds and nanoseconds fold into one count: tv_sec 2 and tv_nsec 5 give 2000000005.
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// The stamp of the folder at host; no value when no folder is there.
std::optional<FolderStamp> FolderStampAt(const std::string& host) {
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return StampOf(st);
}

// Calls take(name) for every entry of the open folder fd (closed here).
template <typename Take>
bool EachEntry(int fd, Take take) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(d))
        if (!IsDotOrDotDot(e->d_name)) take(e->d_name);
    ::closedir(d);
    return true;
}

}  // namespace

void NameListing::Add(const std::string& name) {
    // lower_bound keeps each group sorted and free of duplicates: adding "ReadMe" twice leaves one
    // copy.
    std::vector<std::string>& names = byLower_[LowerName(name)];
    auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name) names.insert(at, name);
}

std::optional<std::string> NameListing::Find(const std::string& lower) const {
    auto group = byLower_.find(lower);
    if (group == byLower_.end()) return std::nullopt;
    // A group exists only after Add has put a name in it and is erased by nothing here, so front()
    // is the first of its names in byte order.
    return group->second.front();
}

std::optional<std::string> FindNoCaseFresh(const std::string& dir, const std::string& name) {
    const int fd = ::open(HostFolder(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const std::string lower = LowerName(name);
    std::optional<std::string> best;
    EachEntry(fd, [&](const char* entry) {
        // Among matches the smallest in byte order wins: "README" beats "ReadMe", since 'E' sorts
        // before 'e'.
        if (LowerName(entry) == lower && (!best || entry < *best)) best = entry;
    });
    return best;
}

}  // namespace platform::posix

namespace platform {

using posix::FolderStamp;

FolderListings::Body::Answer FolderListings::Body::FindNoCase(const std::string& dir, const std::string& name) {
    const std::string host = posix::HostFolder(dir);
    const std::string lower = LowerName(name);
    const std::optional<FolderStamp> now = posix::FolderStampAt(host);
    // No folder at the path: its listing goes, and the answer is empty with listed false.
    if (!now) {
        kept.erase(host);
        return {};
    }
    auto it = kept.find(host);
    if (it != kept.end() && it->second.stamp == *now) {
        it->second.lastUse = ++clock;
        std::optional<std::string> found = it->second.listing.Find(lower);
        // A name found is checked on the disk as well (one lstat): the
        // answer never names an entry that is not there.
        if (!found || posix::Exists(posix::Join(host, *found))) return {found, true};
    }
    // Reached when the stamp differs or a listed name has vanished; the folder is then read in
    // full below.
    if (it != kept.end()) kept.erase(it);

    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st{};
    // The stamp is taken before the entries are read: a change made while
    // they are read makes the next look-up read the folder again.
    const bool stamped = ::fstat(fd, &st) == 0;
    ++reads;
    Kept fresh;
    if (!posix::EachEntry(fd, [&](const char* entry) { fresh.listing.Add(entry); })) return {};
    std::optional<std::string> found = fresh.listing.Find(lower);
    // With no stamp the listing could never be checked, so it is not kept and the caller is told
    // it is not listed.
    if (!stamped) return {found, false};
    fresh.stamp = posix::StampOf(st);
    fresh.lastUse = ++clock;
    kept[host] = std::move(fresh);
    // A linear scan for the smallest lastUse; it runs once for each listing over maxFolders.
    while (kept.size() > maxFolders) {
        auto oldest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        kept.erase(oldest);
    }
    return {found, true};
}

void FolderListings::Body::Created(const std::string& dir, const std::string& name) {
    const std::string host = posix::HostFolder(dir);
    auto it = kept.find(host);
    if (it == kept.end()) return;
    const std::optional<FolderStamp> now = posix::FolderStampAt(host);
    // Only identity is compared: the creation itself moved the folder's times, so those are
    // expected to differ.
    if (!now || now->device != it->second.stamp.device || now->inode != it->second.stamp.inode) {
        kept.erase(it);
        return;
    }
    it->second.listing.Add(name);
    // Taking the new stamp lets the next look-up here match without reading the folder again.
    it->second.stamp = *now;
}

void FolderListings::Body::Forget(const std::string& dir) { kept.erase(posix::HostFolder(dir)); }

FolderListings::FolderListings(size_t maxFolders)
    : body_(std::make_unique<Body>(std::max<size_t>(maxFolders, 1))) {}
FolderListings::~FolderListings() = default;
FolderListings::FolderListings(FolderListings&&) noexcept = default;
FolderListings& FolderListings::operator=(FolderListings&&) noexcept = default;

uint64_t FolderListings::FolderReads() const { return body_->reads; }

}  // namespace platform
