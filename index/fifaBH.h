// The ".bh" file beside each game archive: the archive's directory as
// offsets and stored sizes, no names.
//
// Layout: "BINF"; the file's size 16 + 8n (least significant byte first);
// n (most significant byte first); the size again (most significant byte
// first); then per file its offset and stored size, most significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Outcome.h"

namespace platform {
class Transaction;
}

struct TBhRecord {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The records of an archive's directory, from any list whose elements have
// offset and size (the archive class's directory).
template <class List>
std::vector<TBhRecord> BhRecordsOf(const List& files) {
    std::vector<TBhRecord> out;
    out.reserve(files.size());
    for (const auto& f : files) out.push_back({static_cast<uint32_t>(f.offset), static_cast<uint32_t>(f.size)});
    return out;
}

// The bytes of the .bh file of a directory.
std::string BhFileBytes(const std::vector<TBhRecord>& files);

// Writes the .bh file of a directory to path (a new file renamed over the
// old one, or staged in the transaction). On failure a WARNING, and the old
// file stays as it was.
Outcome WriteBhFile(const std::vector<TBhRecord>& files, const std::string& path,
                    platform::Transaction* transaction = nullptr);

// The .bh name of an archive-name slot: every ".big" becomes ".bh" (case
// counts). Empty when the name has no ".big" (the result would be the
// archive itself) or is not a plain file name (a path separator or a drive).
std::string BhFileName(const std::string& bigName);
