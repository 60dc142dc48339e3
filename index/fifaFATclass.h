// The game's index "fifa.fat": for every file of the game's file system the
// 64-bit hash of its name, the archive that holds it, its place in that
// archive's directory, its size and whether it is stored compressed.
//
// Layout (32-bit integers, least significant byte first):
//   0 "BFAT", 4 reserved, 8 bigCount N,
//   12 N archive-name slots of 16 bytes (name, zero bytes after it),
//   12 + 16N endMarker, 16 + 16N entrySize, 20 + 16N entryCount M,
//   24 + 16N M entries of entrySize bytes, then endMarker once more.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/Outcome.h"

namespace platform {
class Transaction;
}

namespace fatlayout {
constexpr size_t kHeaderBlock = 12;    // magic, reserved, bigCount / endMarker, entrySize, entryCount
constexpr size_t kNameSlot = 16;
constexpr uint32_t kEntrySizeWritten = 20;
constexpr uint32_t kEntrySizeMin = 20;
constexpr uint32_t kEntrySizeMax = 24;  // the in-memory record
constexpr uint32_t kEndMarker = 0xFFFFFFFF;
constexpr uint32_t kNewBigCount = 99;
}  // namespace fatlayout

// One index entry. On disk its first entrySize bytes (20 in every index the
// program writes); the first eight are the name hash, low word first.
struct TFatEntry {
    uint32_t hashLow = 0;
    uint32_t hashHigh = 0;
    uint32_t fileIndex = 0;   // place in the archive's directory
    uint32_t size = 0;        // decoded size for RefPack data, else stored size
    uint8_t bigIndex = 0;     // archive number (its name slot)
    uint8_t compressed = 0;   // 1: stored RefPack-compressed
    uint8_t spare[2] = {0, 0};
    uint8_t extra[4] = {0, 0, 0, 0};  // bytes 20-23, read and written only when entrySize says so
};
using TFatEntryAr = std::vector<TFatEntry>;

// The name hash, over the bytes exactly as given (case and separators kept).
uint32_t FatHashLow(const std::string& name);
uint32_t FatHashHigh(const std::string& name);
uint64_t FatNameHash(const std::string& name);  // high 32 bits FatHashHigh, low 32 bits FatHashLow

// Archive name of slot k in a new index: "zdata_%.2d.big".
std::string FatBigName(int k);

// Writes a new index with 99 archive names (zdata_00.big to zdata_98.big)
// and no entries, 1,612 bytes. Nothing is logged: the caller reports a failure.
Outcome CreateEmptyFat(const std::string& fileName, platform::Transaction* transaction = nullptr);

class TfifaFAT {
public:
    // First header block.
    char magic[4] = {0, 0, 0, 0};
    uint32_t reserved = 0;
    uint32_t bigCount = 0;
    // Second header block.
    uint32_t endMarker = 0;
    uint32_t entrySize = 0;  // the entry count is entries.size()

    std::string fileName;               // where the index was read from; Save writes there
    std::vector<std::string> bigNames;  // slot names, trimmed of bytes 0-32 at both ends
    TFatEntryAr entries;                // in file order; change them through AddEntry and ClearEntries

    // Reads the index into this object (an empty object before). A file that
    // cannot be opened: WARNING, empty object, "". A file that is not a
    // usable index (wrong magic, an entry size outside 20-24, a name list
    // longer than the file): the text of the FATAL that ends the run, and an
    // empty object.
    std::string Read(const std::string& path);
    // Writes the whole index to fileName (with a transaction: stages it
    // there). On failure a WARNING, and the old file stays as it was.
    Outcome Save(platform::Transaction* transaction = nullptr);
    // Index of the first entry, in file order, whose hash is that of name; -1 if none.
    int32_t FindEntry(const std::string& name);
    void ClearEntries();
    // Appends a copy of entry that lies in archive bigNumber.
    void AddEntry(uint8_t bigNumber, const TFatEntry& entry);

    // The bytes Save writes.
    std::string Serialize() const;

private:
    void Reset();
    void UpdateLookup();
    // The first entry of each hash among entries[0, indexed_): extended on
    // each lookup by the entries added since, so that many lookups in a
    // large index cost one pass over it.
    std::unordered_map<uint64_t, int32_t> lookup_;
    size_t indexed_ = 0;
};
