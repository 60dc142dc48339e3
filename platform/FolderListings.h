// The folder listings one operation keeps while it makes many files.
//
// On hosts whose file names tell A-Z case apart (POSIX), a path whose last
// name does not exist as spelled is looked up without regard to case, which
// reads the whole folder. An operation that creates n new files in one
// folder would read it n times, n * n / 2 entries in all. Such an operation
// owns a FolderListings and hands it to the file services it calls
// (File::Open): each folder is then read once, and the names the operation
// creates are added to the kept listing.
//
// A kept listing is checked against the folder before every use (one look
// at the folder's own write time and identity), so a folder that another
// process changed, or a path that now leads to another folder, is read
// again. A name the listing finds is checked on the disk as well, and a new
// file the listing says is absent is created exclusively: a kept answer can
// cost an extra read, never a file overwritten that a fresh look-up would
// have left alone. Without the object every look-up reads the folder afresh.
// On Windows, whose file systems ignore case themselves, it is not needed
// and holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class FolderListings {
public:
    // Keeps the listings of at most maxFolders folders, dropping the least
    // recently used one beyond that.
    explicit FolderListings(size_t maxFolders = 64);
    ~FolderListings();
    FolderListings(FolderListings&&) noexcept;
    FolderListings& operator=(FolderListings&&) noexcept;
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // How many times a folder's entries were read from the disk through
    // this object.
    uint64_t FolderReads() const;

    // What the platform body keeps (its own type in each body).
    struct Body;
    Body& body() { return *body_; }

private:
    std::unique_ptr<Body> body_;
};

}  // namespace platform
