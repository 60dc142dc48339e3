// Small game folders for the engine tests: a fifa.fat and a few archives,
// built byte by byte independently of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "index/fifaFATclass.h"
#include "platform/Bytes.h"
#include "script/KVXscnrecords.h"

namespace gamefolder {

inline std::string U32(uint32_t v) { return bigfixture::LE32(v); }

inline std::string Slot(const std::string& name) {
    std::string s = name;
    s.resize(16, '\0');
    return s;
}

// One 20-byte index entry as it lies on disk.
struct Entry {
    std::string name;
    uint32_t fileIndex = 0;
    uint32_t size = 0;
    uint8_t big = 0;
    uint8_t compressed = 0;
};

inline std::string EntryBytes(const Entry& e) {
    return U32(FatHashLow(e.name)) + U32(FatHashHigh(e.name)) + U32(e.fileIndex) + U32(e.size) +
           static_cast<char>(e.big) + static_cast<char>(e.compressed) + std::string(2, '\0');
}

// An index with these slot names (each padded to 16 bytes) and entries.
inline std::string FatBytes(const std::vector<std::string>& names, const std::vector<Entry>& entries,
                            uint32_t reserved = 0, uint32_t endMarker = 0xFFFFFFFF) {
    std::string out = "BFAT" + U32(reserved) + U32(static_cast<uint32_t>(names.size()));
    for (const std::string& n : names) out += Slot(n);
    out += U32(endMarker) + U32(20) + U32(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) out += EntryBytes(e);
    return out + U32(endMarker);
}

// The 99 names of a new index.
inline std::vector<std::string> NewNames() {
    std::vector<std::string> names;
    for (int k = 0; k < 99; ++k) names.push_back(FatBigName(k));
    return names;
}

// Stored data that starts with a RefPack header declaring size decoded bytes.
inline std::string RefPackLike(uint32_t size, size_t total, char fill = '\x5A') {
    std::string s = "\x10\xFB";
    platform::AppendBE24(s, size);
    s.resize(total, fill);
    return s;
}

// The bytes of a .bh file for a directory of (offset, size) pairs.
inline std::string BhBytes(const std::vector<std::pair<uint32_t, uint32_t>>& files) {
    const uint32_t size = 16 + 8 * static_cast<uint32_t>(files.size());
    std::string out = "BINF" + bigfixture::LE32(size) + bigfixture::BE32(static_cast<uint32_t>(files.size())) +
                      bigfixture::BE32(size);
    for (const auto& [offset, length] : files) out += bigfixture::BE32(offset) + bigfixture::BE32(length);
    return out;
}

// Offsets and sizes of an archive made by bigfixture::Archive.
inline std::vector<std::pair<uint32_t, uint32_t>> DirectoryOf(const std::vector<bigfixture::Entry>& entries) {
    uint32_t header = 16;
    for (const auto& e : entries) header += 9 + static_cast<uint32_t>(e.name.size());
    uint32_t next = (header + 255) / 256 * 256;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& e : entries) {
        if (e.noData) {
            out.push_back({0, static_cast<uint32_t>(e.data.size())});
            continue;
        }
        out.push_back({next, static_cast<uint32_t>(e.data.size())});
        next = (next + static_cast<uint32_t>(e.data.size()) + 255) / 256 * 256;
    }
    return out;
}

// A task record as the script engine hands it to the file-system engine.
inline TTask Task(TTaskAction action, const std::string& name, const std::string& file = "", int32_t bigNumber = -1,
           const std::string& bigId = "") {
    TTask t;
    t.action = action;
    t.name = name;
    t.file = file;
    t.bigNumber = bigNumber;
    t.bigId = bigId;
    return t;
}

}  // namespace gamefolder
