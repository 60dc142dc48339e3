/*
 * Reads and writes the fifa.fat index. Read fills a TfifaFAT from disk and remembers the path.
 * Serialize lays out the fields and entries again in the same order, and Save writes them back to
 * the remembered path. Entries are found by a 64-bit name hash built from two 32-bit hashes.
 * FindEntry uses a hash-to-index map that is extended lazily over entries appended since the last
 * lookup and rebuilt when the list shrank or an entry was changed in place.
 */
#include "index/fifaFATclass.h"

#include <cstdio>
#include <cstring>

#include "log/Karvexlog.h"
#include "platform/Bytes.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"

using namespace fatlayout;

namespace {

uint64_t HashOf(const TFatEntry& e) { return (static_cast<uint64_t>(e.hashHigh) << 32) | e.hashLow; }

TFatEntry DecodeEntry(const uint8_t* p, uint32_t size) {
    // The zeroed 24-byte buffer makes bytes past the entry size read as zero. Read has already
    // limited size to 20 to 24.
    uint8_t raw[kEntrySizeMax] = {};
    std::memcpy(raw, p, size);
    TFatEntry e;
    e.hashLow = platform::ReadLE32(raw);
    e.hashHigh = platform::ReadLE32(raw + 4);
    e.fileIndex = platform::ReadLE32(raw + 8);
    e.size = platform::ReadLE32(raw + 12);
    e.bigIndex = raw[16];
    e.compressed = raw[17];
    std::memcpy(e.spare, raw + 18, 2);
    std::memcpy(e.extra, raw + 20, 4);
    return e;
}

void EncodeEntry(std::string& out, const TFatEntry& e, uint32_t size) {
    std::string raw;
    platform::AppendLE32(raw, e.hashLow);
    platform::AppendLE32(raw, e.hashHigh);
    platform::AppendLE32(raw, e.fileIndex);
    platform::AppendLE32(raw, e.size);
    raw += static_cast<char>(e.bigIndex);
    raw += static_cast<char>(e.compressed);
    raw.append(reinterpret_cast<const char*>(e.spare), 2);
    raw.append(reinterpret_cast<const char*>(e.extra), 4);
    // All 24 bytes are built, and only the first "size" are kept, so an index read with 22-byte
    // entries writes bytes 20 and 21 back.
    out.append(raw, 0, size);
}

}  // namespace

uint32_t FatHashLow(const std::string& name) {
    uint32_t h = 0x47B8A2;
    // Wraps modulo 2^32. For "a": (4700322 + 97) × 33 = 155113827.
    for (unsigned char c : name) h = (h + c) * 33u;
    return h;
}

uint32_t FatHashHigh(const std::string& name) {
    // The result always stays below 256. Bytes are taken from last to first, and the multiplier
    // grows by 32 from the second byte on. For "a": (226 + 64) & 0xFF = 34, then (34 + 97 × 97) &
    // 0xFF = 227. An empty name gives 226.
    uint32_t h = (226u + 64u * (name.size() % 8)) & 0xFF;
    uint32_t m = 97;
    size_t k = 0;
    for (auto it = name.rbegin(); it != name.rend(); ++it) {
        ++k;
        h = (h + static_cast<unsigned char>(*it) * m) & 0xFF;
        if (k >= 2) m = (m + 32) & 0xFF;
    }
    return h;
}

uint64_t FatNameHash(const std::string& name) {
    return (static_cast<uint64_t>(FatHashHigh(name)) << 32) | FatHashLow(name);
}

std::string FatBigName(int k) {
    char buf[32];
    // At least two digits: 5 gives "zdata_05.big" and 100 gives "zdata_100.big".
    std::snprintf(buf, sizeof buf, "zdata_%.2d.big", k);
    return buf;
}

// 12 + 99 × 16 + 12 + 4 = 1612 bytes. The end marker and entry size take the same values Serialize
// writes for them.
static std::string EmptyFatBytes() {
    std::string out = "BFAT";
    platform::AppendLE32(out, 0);
    platform::AppendLE32(out, kNewBigCount);
    for (uint32_t k = 0; k < kNewBigCount; ++k) {
        std::string slot = FatBigName(static_cast<int>(k));
        slot.resize(kNameSlot, '\0');
        out += slot;
    }
    platform::AppendLE32(out, kEndMarker);
    platform::AppendLE32(out, kEntrySizeWritten);
    platform::AppendLE32(out, 0);
    platform::AppendLE32(out, kEndMarker);
    return out;
}

Outcome CreateEmptyFat(const std::string& fileName, platform::Transaction* transaction) {
    return OkIf(platform::ReplaceFileContents(fileName, EmptyFatBytes(), transaction) == platform::IoStatus::Ok);
}

void TfifaFAT::Reset() { *this = TfifaFAT(); }

std::string TfifaFAT::Read(const std::string& path) {
    // Every failure path below calls Reset again, so a refused file leaves fileName empty and Save
    // then fails.
    Reset();
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + path);
        return "";
    }
    const int64_t length = file.Length();
    const std::string invalid = path + " is not a valid FAT file.";

    uint8_t block[kHeaderBlock];
    // Fewer than 24 bytes cannot hold the two header blocks.
    if (length < static_cast<int64_t>(2 * kHeaderBlock) || !file.ReadExact(block, sizeof block) || std::memcmp(block, "BFAT", 4) != 0) {
        Reset();
        return invalid;
    }
    std::memcpy(magic, block, 4);
    reserved = platform::ReadLE32(block + 4);
    bigCount = platform::ReadLE32(block + 8);

    // The name slots and the second header block must lie within the file.
    if (static_cast<int64_t>(bigCount) > (length - 2 * static_cast<int64_t>(kHeaderBlock)) /
                                             static_cast<int64_t>(kNameSlot)) {
        // Dividing the room left by 16 avoids overflowing bigCount × 16. A 1612-byte file allows
        // (1612 − 24) / 16 = 99 names.
        uint32_t count = bigCount;
        Reset();
        return invalid + " It names " + std::to_string(count) + " archives, more than the file holds.";
    }
    std::vector<uint8_t> slots(static_cast<size_t>(bigCount) * kNameSlot);
    if (!slots.empty() && !file.ReadExact(slots.data(), slots.size())) {
        Reset();
        return invalid;
    }
    for (uint32_t k = 0; k < bigCount; ++k) {
        std::string slot(reinterpret_cast<const char*>(&slots[k * kNameSlot]), kNameSlot);
        // Trim removes the zero padding, so a name of exactly 16 bytes is kept whole.
        bigNames.push_back(platform::Trim(slot));
    }

    if (!file.ReadExact(block, sizeof block)) {
        Reset();
        return invalid;
    }
    endMarker = platform::ReadLE32(block);
    entrySize = platform::ReadLE32(block + 4);
    uint32_t entryCount = platform::ReadLE32(block + 8);
    // Checked before the division below, so that an entry size of zero never divides.
    if (entrySize < kEntrySizeMin || entrySize > kEntrySizeMax) {
        uint32_t size = entrySize;
        Reset();
        return invalid + " Its entry size " + std::to_string(size) + " is not between 20 and 24.";
    }

    // Only whole entries that fit in the rest of the file are read, and the count is lowered to
    // match. The trailing end marker is not read; Serialize writes the second block's value there.
    const int64_t wholeEntries = (length - file.Position()) / entrySize;
    if (wholeEntries < static_cast<int64_t>(entryCount)) {
        LogMessage(lvNote, "FAT is slightly damaged... ");
        entryCount = static_cast<uint32_t>(wholeEntries);
    }
    std::vector<uint8_t> raw(static_cast<size_t>(entryCount) * entrySize);
    if (!raw.empty() && !file.ReadExact(raw.data(), raw.size())) {
        Reset();
        return invalid;
    }
    entries.reserve(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) entries.push_back(DecodeEntry(&raw[static_cast<size_t>(i) * entrySize], entrySize));
    // Set only on success, so Save writes only an index that was read in full.
    fileName = path;
    return "";
}

std::string TfifaFAT::Serialize() const {
    std::string out(magic, 4);
    platform::AppendLE32(out, reserved);
    platform::AppendLE32(out, bigCount);
    for (uint32_t k = 0; k < bigCount; ++k) {
        // Missing names give empty slots, names past bigCount are dropped, and longer names are
        // cut to 16 bytes.
        std::string slot = k < bigNames.size() ? bigNames[k] : std::string();
        slot.resize(kNameSlot, '\0');
        out += slot;
    }
    platform::AppendLE32(out, endMarker);
    platform::AppendLE32(out, entrySize);
    // The written count comes from entries, not from the count that was read, so a damaged index
    // is written back with the entries that survived.
    platform::AppendLE32(out, static_cast<uint32_t>(entries.size()));
    for (const TFatEntry& e : entries) EncodeEntry(out, e, entrySize);
    platform::AppendLE32(out, endMarker);
    return out;
}

Outcome TfifaFAT::Save(platform::Transaction* transaction) {
    if (fileName.empty()) return Outcome::Failed;  // nothing was read: there is nothing to write back
    if (platform::ReplaceFileContents(fileName, Serialize(), transaction) != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + fileName);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

void TfifaFAT::UpdateLookup() {
    // The list shrank (ClearEntries or a direct erase), so the indexed entries are no longer the
    // ones that were mapped.
    if (indexed_ > entries.size()) {
        lookup_.clear();
        indexed_ = 0;
    }
    lookup_.reserve(entries.size());
    // emplace keeps the first index for a hash, which is why FindEntry returns the first match in
    // file order.
    for (; indexed_ < entries.size(); ++indexed_) lookup_.emplace(HashOf(entries[indexed_]), static_cast<int32_t>(indexed_));
}

int32_t TfifaFAT::FindEntry(const std::string& name) {
    if (entries.empty()) return -1;
    const uint64_t hash = FatNameHash(name);
    UpdateLookup();
    auto it = lookup_.find(hash);
    // Checks only the entry that was found. If its hash changed, the map is built again from the
    // start.
    if (it != lookup_.end() && HashOf(entries[static_cast<size_t>(it->second)]) != hash) {
        // An entry was changed where it lies: index the list anew.
        lookup_.clear();
        indexed_ = 0;
        UpdateLookup();
        it = lookup_.find(hash);
    }
    return it == lookup_.end() ? -1 : it->second;
}

void TfifaFAT::ClearEntries() {
    entries.clear();
    lookup_.clear();
    indexed_ = 0;
}

// The map is not touched here. The next FindEntry indexes the new entry because indexed_ is behind
// entries.size().
void TfifaFAT::AddEntry(uint8_t bigNumber, const TFatEntry& entry) {
    TFatEntry e = entry;
    e.bigIndex = bigNumber;
    entries.push_back(e);
}
