/*
 * Groups index places by archive and lets an unchanged archive take its entries from the old
 * index. ReuseFatEntries checks, for each stored file j in order, that the old entry at places[j]
 * matches the directory through Agrees, or reads fixed-value names through readHead, appending all
 * or nothing.
 */
#include "engine/KarvexFatReuse.h"

#include "index/fifaFATrebuild.h"
#include "platform/Text.h"

std::vector<std::vector<uint32_t>> EntriesByArchive(const TFatEntryAr& entries, size_t archives) {
    std::vector<std::vector<uint32_t>> places(archives);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].bigIndex < archives) places[entries[i].bigIndex].push_back(static_cast<uint32_t>(i));
    return places;
}

bool HasFixedValuesInAnyGameType(const std::string& name) {
    for (const char* type : {"fifa2005", "uefa2005"})
        for (const Triskrec& row : ProtectedFileList(type))
            if (MatchesRow(row, name)) return true;
    return false;
}

namespace {

// Whether the old entry is what the full read gives for stored file j,
// as far as the directory tells.
bool Agrees(const TFatEntry& e, const TBigEntry& stored, size_t j, uint8_t bigIndex) {
    const uint64_t hash = FatNameHash(stored.name);
    // The 64-bit name hash is kept as two halves: the low 32 bits in hashLow, the high 32 in
    // hashHigh.
    if (e.hashLow != static_cast<uint32_t>(hash) || e.hashHigh != static_cast<uint32_t>(hash >> 32)) return false;
    if (e.fileIndex != j || e.bigIndex != bigIndex) return false;
    if (e.spare[0] != 0 || e.spare[1] != 0) return false;
    for (uint8_t b : e.extra)
        if (b != 0) return false;
    if (e.compressed == 0) return e.size == stored.size;
    // A RefPack head needs more than 3 stored bytes, at an offset past the header.
    return e.compressed == 1 && stored.size > 3 && stored.offset != 0;
}

}  // namespace

bool ReuseFatEntries(const TFatEntryAr& old, const std::vector<uint32_t>& places, const TFileList& files,
                     uint8_t bigIndex, const std::function<TFatEntry(size_t)>& readHead, TFatEntryAr& out) {
    // Each stored file needs exactly one old entry; a different count fails at once.
    if (places.size() != files.size()) return false;
    TFatEntryAr taken;
    taken.reserve(files.size());
    for (size_t j = 0; j < files.size(); ++j) {
        if (places[j] >= old.size()) return false;
        const TFatEntry& e = old[places[j]];
        // Fixed-value names skip Agrees; only their archive number is set from bigIndex.
        if (HasFixedValuesInAnyGameType(files[j].name)) {
            TFatEntry read = readHead(j);
            read.bigIndex = bigIndex;
            taken.push_back(read);
            continue;
        }
        if (!Agrees(e, files[j], j, bigIndex)) return false;
        taken.push_back(e);
    }
    // Entries are gathered in taken first so that any failure above leaves out untouched.
    out.insert(out.end(), taken.begin(), taken.end());
    return true;
}
