// Looking up names in host folders without regard to A-Z case, with each
// folder's listing kept between lookups (internal to the POSIX body).
//
// Without a kept listing, every name that does not exist as spelled costs a
// read of its whole folder: creating n new files in one folder reads it n
// times, n * n / 2 entries in all. A kept listing answers from memory.
//
// A kept listing is never trusted on its own: the folder is watched through
// the kernel's change notification (Linux inotify), which reports every name
// created, removed or renamed in it, by this process or any other on this
// machine, at the latest when the call that made the change returns. Each
// lookup applies the reported changes first, so a lookup sees every change
// that was complete before it began, exactly as a fresh read would. A
// folder is identified by device and inode, found with one stat of its path
// per lookup, so a path that now leads to another folder (a link re-aimed, a
// folder renamed or replaced) is never answered from the old listing.
// Folders the notification cannot watch, and folders on network file
// systems (whose other clients' changes no notification reports), are read
// afresh for every lookup, as is everything on hosts without inotify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::posix {

class FolderCache {
public:
    // Keeps the listings of at most maxFolders folders, dropping the least
    // recently used one beyond that.
    explicit FolderCache(size_t maxFolders = 64);
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // The entry of the host folder dir (empty: "/") whose name equals name
    // without regard to A-Z case; among several, the first in byte order.
    // No value when there is none or the folder cannot be read. Safe to
    // call from several threads.
    std::optional<std::string> FindNoCase(const std::string& dir, const std::string& name);

    // How many times a folder's entries were read from the disk so far.
    uint64_t FolderReads() const;
    // False when listings cannot be kept at all (no change notification):
    // then every lookup reads its folder.
    bool KeepsListings() const;

private:
    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// The cache that path resolution uses: one for the whole process.
//
// Every service of platform/Files.h resolves its path afresh, and those
// calls come from every layer above with nothing but a path; a cache handed
// down by the caller would have to travel through all of them, and files
// made or removed by one part of the program must be seen by the lookups of
// every other part anyway. So the cache lives here, behind one mutex, made
// on first use and never destroyed (a lookup from another static's
// destructor at exit still finds it whole). It holds nothing that could make
// an answer differ from a fresh read of the disk.
FolderCache& ProcessFolderCache();

}  // namespace platform::posix
