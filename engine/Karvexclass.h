// The file-system engine: the game's file system (fifa.fat and the numbered
// archives it lists) and the stand-alone archives a script mounted, held
// open together while tasks are carried out against them; the index and
// .bh rewrite, and the listing and extraction of a whole file system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "big/fifaBIGclass.h"
#include "platform/Files.h"
#include "platform/FolderListings.h"
#include "index/fifaFATclass.h"
#include "log/Karvexlog.h"
#include "script/KVXscnrecords.h"

namespace platform {
class Random;
class Transaction;
}

class TUnpackedBig;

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
Outcome WriteBhFile(const TfifaBIG& archive, const std::string& path, platform::Transaction* transaction = nullptr);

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
    // The run's change that every write of the engine is part of; none: each
    // file is rewritten on its own (a new file renamed over the old one).
    platform::Transaction* transaction = nullptr;
    // Tasks that could not be done because an archive or a file could not be
    // read or written (not those refused for what the index or the archive
    // says): a run with any such task does not count as done.
    int tasksNotDone = 0;
    // Exports refused because their destination is a file this run reads or
    // writes (see OwnFileReason): a WARNING each, not counted above, so a
    // script goes on; the command-line export ends with exit code 1.
    int outputsRefused = 0;
    // What the work did, for the run's summary line: files replaced, added
    // and deleted in archives that were written, and files exported.
    struct TWorkDone {
        int replaced = 0, added = 0, exported = 0, deleted = 0;
        int Total() const { return replaced + added + exported + deleted; }
    };
    TWorkDone done;
    // The listings of the folders the exports write into, kept for the
    // whole run: a folder is read once however many files are exported
    // into it (platform/FolderListings.h).
    platform::FolderListings outputListings;

    // An engine without a game file system, for stand-alone archives only.
    TKVX() = default;
    // Mounts the game file system of the folder: reads its fifa.fat (a file
    // that is not an index ends the run: TRunStop) and opens every listed
    // archive that exists. A folder without fifa.fat (or an empty text)
    // leaves the engine without a file system, which is not an error.
    // With TBigAccess::Read (listing, extraction, the index rewrite) the
    // archives are opened for reading only and nothing of them is changed.
    // With a transaction, the archives and the index are read as the
    // transaction has staged them and every write is staged in it.
    explicit TKVX(const std::string& dir, TBigAccess access = TBigAccess::ReadWrite,
                  platform::Transaction* transaction = nullptr);
    // Closes everything; archives that were stored compressed are compressed
    // again (the game's archives first, then the stand-alone ones).
    ~TKVX();
    TKVX(const TKVX&) = delete;
    TKVX& operator=(const TKVX&) = delete;

    // Opens ("mountbig") or creates ("createbig") the stand-alone archives;
    // one that fails ends the run (TRunStop).
    void MountBigs(const TBigMountArray& mounts);
    // Plans the tasks into one list per archive (wildcards expanded, new
    // files placed, every task checked against the index and the
    // archives), then prepares their files ("~" copies, FSH hashes,
    // compression) and decides, per archive, between in-place work and a
    // rebuild. The tasks are copied; the caller's list is not changed.
    void LoadTasks(TTaskArray tasks);
    // Carries out the planned lists: in place, or by a rebuild of the whole
    // archive (a new file renamed over the old one); then deletes the
    // compression copies.
    void DoBigsWork();
    // Writes fifa.fat anew from the archives' directories. An archive that
    // exists but could not be opened keeps the entries the old index gives
    // it (WARNING). After LoadTasks was given tasks, an archive the run did
    // not change (its file as it was when mounted) takes its entries from the
    // old index where that agrees with its directory (ReuseFatEntries): the
    // same entries the heads of its stored files give. Without tasks (the
    // index repair) every head is read. Failed when the job was not done
    // whole: entries kept that way, or the index not written.
    Outcome RebuildFat();
    // Writes the .bh file of every open game archive; one that exists but
    // could not be opened keeps its .bh file. Failed when a .bh file was
    // not written.
    Outcome CreateBhFiles();
    // "NN  name " for every file of the game archives (all), or only for the
    // files whose index entry is missing or disagrees with the stored data.
    // The stored data is taken as it is (no fixed values), or, with
    // fixedValuesOf a game type word, as RebuildFat under that game type
    // would record it: then a freshly rebuilt index lists nothing but a
    // name that two archives hold with different sizes or states.
    // Why path must not be written as an output of this run: it is the same
    // file (by identity, not by spelling) as the game's fifa.fat, one of its
    // archives or their .bh files, or a mounted stand-alone archive. No value
    // when it may be written. The path is looked up in outputListings.
    std::optional<std::string> OwnFileReason(const std::string& path);
    // Forgets the identities OwnFileReason keeps: an archive written anew
    // may be another file now.
    void ForgetOwnFiles() { ownFilesKnown_ = false; }
    std::vector<std::string> GetFileList(bool all, const std::string& fixedValuesOf = std::string());
    // Extracts every file of every game archive into directory. Failed when
    // an entry could not be extracted (or was refused) or an archive that
    // exists could not be read; everything else is extracted all the same.
    Outcome DecompileFs(const std::string& directory, bool decode);
    // stage + ": " + text.
    std::string StageText(const std::string& text) const;

private:
    // The archive of game slot k when it is open, else null.
    TfifaBIG* OpenSlot(size_t k) const;
    // True when RebuildFat may take game slot k's entries from the old index:
    // tasks were loaded, and the archive is open, was not changed by this
    // run, was not stored packed, and its file is as it was when mounted.
    bool Unchanged(size_t k) const;
    // True when game slot k names an archive file that exists but is not open.
    bool UnreadSlot(size_t k) const;
    // Every archive object the engine holds, game archives first.
    std::vector<const TfifaBIG*> OpenArchives() const;

    // Planning (KarvexTasks.cpp).
    void ExpandWildcards(TTaskArray& tasks);
    void PlanTask(const TTask& task, int32_t& target, int32_t& fill);
    void PlanGameTask(const TTask& task, int32_t& target, int32_t& fill);
    void PlanBigTask(const TTask& task);
    // Why game archive number n cannot take a task; no value when it can.
    std::optional<std::string> ArchiveNumberProblem(int64_t n) const;
    // Why the game file of index entry `at` cannot be read or replaced; no value when it can.
    std::optional<std::string> StoredFileProblem(int32_t at) const;
    // The stand-alone archive mounted under id (the last one), or -1.
    int32_t MountedBig(const std::string& id) const;
    // The first entry of exactly that name in the archive, or -1. With
    // anyCase, when no entry has exactly that name, the first whose name
    // differs from it only in the case of A-Z.
    int32_t EntryNamed(const TfifaBIG& archive, const std::string& name, bool anyCase = false);
    // The archive's entry number of a game file, through the index.
    int32_t GameEntry(const std::string& name);
    void PrepareFiles();
    // A copy of a task's file: its name, empty when none was made;
    // allNamesTaken when that was because every name for it exists.
    struct TCopy {
        std::string name;
        bool allNamesTaken = false;
    };
    TCopy MakeCopyOf(const std::string& file);
    // Why a task is refused when its copy found no free name.
    static std::string NoCopyName(const std::string& file);
    // What is done to a task's copy once every task has its copy: the image
    // hashed, the copy compressed, on every processor. before holds what the
    // task's first half logged, for the tasks' order.
    struct TCopyWork {
        std::string copy;  // empty: nothing to do
        std::string hash;  // longer than 4 characters: the image gets it
        bool compress = false;
        bool noteCompressing = false;  // "Compressing <copy>" is still to be said
        std::vector<TError> before;
    };
    // Each prepares one task; false when the task is refused (and dropped).
    // The copy's work is left in work.
    bool PrepareGameTask(TTask& task, size_t archive, platform::Random& random, TCopyWork& work);
    bool PrepareBigTask(TTask& task, TCopyWork& work);
    void DoCopyWork(TCopyWork& work) const;
    // The hash a game task's FSH image gets (see decide::HashSource); empty
    // or short: none. Logs a hash taken from the stored file.
    std::string ChooseFshHash(const TTask& task, size_t archive, platform::Random& random);
    // Decodes the copy of an image and writes hash into it.
    void HashImage(const std::string& copy, const std::string& hash) const;
    void DecideUnpack();

    // Work (KarvexWork.cpp).
    // An export whose destination OwnFileReason refuses: WARNING, counted
    // in outputsRefused; true when refused.
    bool RefuseOutput(const TTask& task);
    void WorkInPlace(TfifaBIG& archive, const TTaskArray& tasks, const std::string& shownName, bool game);
    // Carries out the tasks of archive n (a game archive, else a stand-alone
    // one) on its unpacked folder and rebuilds the archive from it.
    void WorkUnpacked(size_t n, bool game);
    // Makes the work folder of an archive's rebuild; true when this run made
    // it or found it empty (then it is removed at the end), WARNING when not.
    bool MakeWorkFolder(const std::string& dir);
    // Counts the archive's tasks as not done, with a WARNING saying why.
    void LeaveAsItWas(const TTaskArray& tasks, const std::string& shownName, const std::string& why);
    // Creates the missing game archive of slot n, named name, empty; why it
    // could not be, empty when it was.
    std::string CreateGameArchive(size_t n, const std::string& name);
    // One task on the archive's unpacked folder; replaces, adds and deletes
    // are counted in changed, exports (written at once) in done.
    void WorkUnpackedTask(TUnpackedBig& folder, TfifaBIG& archive, const TTask& task, const std::string& shownName,
                          const std::string& dir, TWorkDone& changed);
    void ExportUnpacked(TUnpackedBig& folder, TfifaBIG& archive, const TTask& task, const std::string& shownName,
                        const std::string& inDir);
    void RemoveTempCopies();

    // Name lookups of the archives' directories while tasks are loaded: the
    // first entry of each name, and of each name lowercased.
    struct TEntryNames {
        std::unordered_map<std::string, int32_t> exact;
        std::unordered_map<std::string, int32_t> lowercased;
    };
    std::unordered_map<const TfifaBIG*, TEntryNames> entryNames_;
    // The temporary copies made so far in this run (lowercased paths).
    std::unordered_set<std::string> copiesMade_;
    // The game's own files and the mounted archives by identity, with the
    // reason OwnFileReason gives for each.
    mutable std::vector<std::pair<platform::FileId, std::string>> ownFiles_;
    mutable bool ownFilesKnown_ = false;
    // Per game slot, the archive file as it was when opened; and whether
    // RebuildFat may take unchanged archives' entries from the old index.
    std::vector<std::optional<platform::FileStamp>> mountStamps_;
    // The game folder's listing, for the look-ups of the index's archive
    // names, most of which name no file.
    mutable platform::FolderListings gameListing_{1};
    bool reuseOldIndex_ = false;
};
