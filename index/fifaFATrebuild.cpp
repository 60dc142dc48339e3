/*
 * Builds the index entry of one stored file: MakeFatEntry hashes the name, takes the size from a
 * RefPack header when the data starts with one, then lets a fixed-value row for the game type
 * override the size and the compressed flag. ProtectedFileInfo walks the list ProtectedFileList
 * picks and takes the first row MatchesRow accepts, so row order decides between masks that
 * overlap.
 */
#include "index/fifaFATrebuild.h"

#include "platform/Bytes.h"
#include "platform/Text.h"

// The lists are function-local statics, so the returned reference stays valid for the whole run;
// any other word gets the shared empty list, and no row is ever found.
const std::vector<Triskrec>& ProtectedFileList(const std::string& gameType) {
    static const std::vector<Triskrec> fifa2005 = {
        {"ball____model58__*.o", 0x18380, 3},
        {"ballhud____model311279296875*.o", 0x6380, 3},
        {"ball____model8428955078125*.o", 0x6380, 3},
        {"net_left____model1020191539*.o", 0x8100, 3},
        {"net_right____model1020191531*.o", 0x6F20, 3},
        {"player____model60*_0.o", 0x11F50, 3},
        {"setplays.big", 0x52ED, 0},
    };
    static const std::vector<Triskrec> uefa2005 = {
        {"ball____model58__*.o", 0x18380, 3},
        {"ballhud____model311279296875*.o", 0x6380, 3},
        {"ball____model8428955078125*.o", 0x6380, 3},
        {"net_left____model1020191539*.o", 0x8620, 3},
        {"net_right____model1020191531*.o", 0x7260, 3},
        {"player____model60*_0.o", 0x126B0, 3},
        {"setplays.big", 0x489F, 0},
        {"manager____model2086181640625__*.o", 0x17A20, 3},
        {"manager____model3331298828125__*.o", 0xDFF0, 3},
        {"managerfe____model896331787109375__*.o", 0x17B10, 3},
    };
    static const std::vector<Triskrec> none;
    if (gameType == "fifa2005") return fifa2005;
    if (gameType == "uefa2005") return uefa2005;
    return none;
}

bool MatchesRow(const Triskrec& row, const std::string& name) {
    // Every name of an archive is looked up: a name that does not start
    // with the mask's letters before its first wildcard is told apart at
    // once.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < row.mask.size(); ++i) {
        const char c = row.mask[i];
        if (c == '*' || c == '?' || c == '[') break;
        // A name shorter than the mask's literal start fails here instead of being read past its
        // end.
        if (i >= name.size() || fold(c) != fold(name[i])) return false;
    }
    return platform::MatchMask(row.mask, name) == platform::MaskResult::Match;
}

TProtectedInfo ProtectedFileInfo(const std::string& name, const std::string& gameType) {
    for (const Triskrec& row : ProtectedFileList(gameType))
        if (MatchesRow(row, name))
            return {row.fixedSize, row.fixedCompressed};
    return {};
}

TFatEntry MakeFatEntry(platform::Stream& archiveData, const std::string& name, uint32_t offset,
                       uint32_t storedSize, uint32_t fileIndex, const std::string& gameType) {
    TFatEntry e;
    uint64_t hash = FatNameHash(name);
    e.hashLow = static_cast<uint32_t>(hash);
    e.hashHigh = static_cast<uint32_t>(hash >> 32);
    e.fileIndex = fileIndex;
    const TProtectedInfo fixed = ProtectedFileInfo(name, gameType);

    e.size = storedSize;
    e.compressed = 0;
    uint8_t head[5] = {};
    // The 0x10 0xFB check must pass before the three size bytes are read; when the seek or either
    // read falls short, the entry keeps storedSize and flag 0.
    if (storedSize > 3 && archiveData.Seek(offset) && archiveData.Read(head, 2) == 2 && head[0] == 0x10 &&
        head[1] == 0xFB && archiveData.Read(head + 2, 3) == 3) {
        e.size = platform::ReadBE24(head + 2);
        e.compressed = 1;
    }
    // Fixed values win over the header: under "fifa2005", "setplays.big" gets size 0x52ED and flag
    // 0 whatever its bytes hold, while a row with flag 3 fixes only the size.
    if (fixed.fixedSize != 0) e.size = static_cast<uint32_t>(fixed.fixedSize);
    if (fixed.fixedCompressed != 3) e.compressed = fixed.fixedCompressed;
    return e;
}
