// The file-system engine: the game's file system (fifa.fat and the numbered
// archives it lists) and the stand-alone archives a script mounted, held
// open together while tasks are carried out against them; the index and
// .bh rewrite, and the listing and extraction of a whole file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "index/fifaFATclass.h"
#include "script/KVXscnrecords.h"

// One task list per archive, numbered as the archives are.
using TBigTask = std::vector<TTaskArray>;

// ---- Index values of one stored file of an open archive

// The index entry of file j of the archive, with the fixed values of the
// game type applied; bigIndex is left 0. Moves the archive's file position.
TFatEntry MakeFatEntry(TfifaBIG& archive, int32_t j, const std::string& gameType);
// The same entry as the stored data gives it, without fixed values.
TFatEntry ReadFatInfo(TfifaBIG& archive, int32_t j);
// Writes the .bh file of the archive's directory to path (a new file renamed
// over the old one). On failure a WARNING has been logged.
Outcome WriteBhFile(const TfifaBIG& archive, const std::string& path);

class TKVX {
public:
    std::string fsDir;                            // the mounted game folder; empty when none
    std::unique_ptr<TfifaFAT> fat;                // absent when no file system is mounted
    std::vector<std::unique_ptr<TfifaBIG>> fsBigs;  // one slot per index name; null where the file is missing
    TBigTask fsTasks;
    std::vector<bool> fsUnpack;
    std::vector<std::unique_ptr<TfifaBIG>> bigs;  // stand-alone archives, in mount order
    TBigTask bigTasks;
    std::vector<bool> bigUnpack;
    std::string stage;  // prefix of every message
    bool fsMounted = false;
    std::string gameType = "fifa2005";  // selects the fixed index values of RebuildFat

    // An engine without a game file system, for stand-alone archives only.
    TKVX() = default;
    // Mounts the game file system of the folder: reads its fifa.fat (a file
    // that is not an index ends the run: TRunStop) and opens every listed
    // archive that exists. A folder without fifa.fat (or an empty text)
    // leaves the engine without a file system, which is not an error.
    explicit TKVX(const std::string& dir);
    // Closes everything; archives that were stored compressed are compressed
    // again (the game's archives first, then the stand-alone ones).
    ~TKVX();
    TKVX(const TKVX&) = delete;
    TKVX& operator=(const TKVX&) = delete;

    // Opens ("mountbig") or creates ("createbig") the stand-alone archives;
    // one that fails ends the run (TRunStop).
    void MountBigs(const TBigMountArray& mounts);
    // Writes fifa.fat anew from the archives' directories.
    void RebuildFat();
    // Writes the .bh file of every open game archive.
    void CreateBhFiles();
    // "NN  name " for every file of the game archives (all), or only for the
    // files whose index entry is missing or disagrees with the stored data.
    std::vector<std::string> GetFileList(bool all);
    // Extracts every file of every game archive into directory.
    void DecompileFs(const std::string& directory, bool decode);
    // stage + ": " + text.
    std::string StageText(const std::string& text) const;

private:
    // The archive of game slot k when it is open, else null.
    TfifaBIG* OpenSlot(size_t k) const;
};
