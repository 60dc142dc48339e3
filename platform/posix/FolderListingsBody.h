// Case-insensitive look-ups of names in host folders, fresh or answered from
// the listings a FolderListings keeps (internal to the POSIX body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FolderListings.h"

namespace platform::posix {

// The entry of the host folder dir (empty: "/") whose name equals name
// without regard to A-Z case; among several, the first in byte order. No
// value when there is none or the folder cannot be read. Reads the folder.
std::optional<std::string> FindNoCaseFresh(const std::string& dir, const std::string& name);

// The names of one folder, grouped by their lowercase form, each group in
// byte order.
class NameListing {
public:
    void Add(const std::string& name);
    std::optional<std::string> Find(const std::string& lower) const;

private:
    std::unordered_map<std::string, std::vector<std::string>> byLower_;
};

// What tells whether a folder changed since it was read: its identity, and
// its write and change times (every name made, removed or renamed in it
// sets them).
struct FolderStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t written = 0;  // ns
    int64_t changed = 0;  // ns
    bool operator==(const FolderStamp&) const = default;
};

}  // namespace platform::posix

namespace platform {

struct FolderListings::Body {
    // The answer of FindNoCase, and whether it came from a listing kept
    // (checked, or read by this look-up), so that the caller may report
    // what it creates there.
    struct Answer {
        std::optional<std::string> name;
        bool listed = false;
    };

    explicit Body(size_t maxFolders) : maxFolders(maxFolders) {}

    // As FindNoCaseFresh, from the folder's kept listing when the folder is
    // unchanged since it was read (or since this object made a name in it);
    // else the folder is read and its listing kept.
    Answer FindNoCase(const std::string& dir, const std::string& name);
    // The caller created name in dir right after a look-up there that was
    // answered from the listing: the name joins it, and the folder's new
    // stamp is taken as the listing's.
    void Created(const std::string& dir, const std::string& name);
    // The listing of dir is no longer trusted.
    void Forget(const std::string& dir);

    struct Kept {
        posix::NameListing listing;
        posix::FolderStamp stamp;
        uint64_t lastUse = 0;
    };
    size_t maxFolders = 1;
    uint64_t reads = 0;
    uint64_t clock = 0;
    std::unordered_map<std::string, Kept> kept;  // by host folder path
};

}  // namespace platform
