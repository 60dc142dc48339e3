// The per-file pieces of the index rebuild: the entry of one stored file and
// the fixed index values that some game files must carry per game type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/fifaFATclass.h"
#include "platform/Stream.h"

// One row of a game type's fixed-value list.
struct Triskrec {
    std::string mask;         // matched against the stored name, letters without regard to case
    int32_t fixedSize;        // 0: the size is not fixed
    uint8_t fixedCompressed;  // 3: the flag is not fixed
};

// The fixed-value list of a game type word ("fifa2005", "uefa2005"); empty
// for any other word.
const std::vector<Triskrec>& ProtectedFileList(const std::string& gameType);

struct TProtectedInfo {
    int32_t fixedSize = 0;
    uint8_t fixedCompressed = 3;
};

// Whether row's mask matches name.
bool MatchesRow(const Triskrec& row, const std::string& name);

// The values of the first row whose mask matches name, or (0, 3).
TProtectedInfo ProtectedFileInfo(const std::string& name, const std::string& gameType);

// The index entry of one stored file: archiveData is the archive's open
// data, name, offset and storedSize its directory entry, fileIndex its
// place in the directory. bigIndex is left 0 (AddEntry sets it). Moves the
// stream's position.
TFatEntry MakeFatEntry(platform::Stream& archiveData, const std::string& name, uint32_t offset,
                       uint32_t storedSize, uint32_t fileIndex, const std::string& gameType);
