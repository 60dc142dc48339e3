// One run's change to the files of one or more folders, made as a database
// makes a transaction: all of it or none of it, whenever the run is killed
// or the power fails.
//
// Everything a run changes in a folder goes through the work folder
// "~karvex" inside it:
//   run       what the run is (its command line and start), written first;
//   new-<n>   the complete new version of a file of the folder, staged;
//   old-<n>   the bytes in-place writes are about to overwrite, with their
//             places and a checksum, made durable before the writes;
//   journal   written last, at the commit point: which staged file becomes
//             which file of the folder, closed by a checksum.
// Until the journal is whole on the disk nothing of the folder has changed
// but the in-place writes, whose old bytes are kept; after it, every staged
// file is renamed over its target. Recover() finishes the one or the other
// for a run that was cut short: a whole journal is carried out again (the
// renames whose staged file is still there), else the old bytes are written
// back and the staged files removed. The work folder holds nothing of a
// run once that run has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace platform {

inline constexpr const char* kWorkFolderName = "~karvex";
// The folder of a game folder that keeps what takes its last changes back.
inline constexpr const char* kUndoFolderName = "karvex-undo";

// A stretch of bytes that a file's present version and its staged new
// version share: [oldOffset, oldOffset + length) of the one is
// [newOffset, newOffset + length) of the other.
struct TSharedSpan {
    uint64_t oldOffset = 0;
    uint64_t newOffset = 0;
    uint64_t length = 0;
};

class Transaction {
public:
    // who: the text that names this run if it is cut short.
    explicit Transaction(std::string who);
    // A transaction that was not committed is rolled back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A new file, created exclusively in the work folder of target's folder,
    // to become target's new version once Stage names it so. path is where
    // it is. Closed, with status set, when it cannot be made.
    File CreateStaged(const std::string& target, std::string* path, IoStatus* status = nullptr);
    // The complete, synced file at staged (made by CreateStaged) is target's
    // new version at commit; an earlier staged version of target is removed.
    // It is given the target's permissions now.
    IoStatus Stage(const std::string& staged, const std::string& target);
    // As Stage, for a complete file whose data is not synced yet: the commit
    // syncs it before its commit point, together with the others staged so.
    // Its writer asks the system to start writing it out (File::StartWriteback),
    // so that those syncs have little left to wait for.
    IoStatus StageUnsynced(const std::string& staged, const std::string& target);
    // Whether target's staged version is one that the commit syncs.
    bool SyncedAtCommit(const std::string& target) const;
    // The staged version of target, or empty when there is none: reads of
    // target within this run see that file.
    std::string StagedVersion(const std::string& target) const;

    // Before bytes [offset, offset + length) of target are overwritten
    // through file (target opened for writing): keeps them, durably, so that
    // a run cut short before its commit point can write them back.
    IoStatus KeepOldBytes(File& file, const std::string& target, int64_t offset, int64_t length);
    // The same for several ranges (offset, length) at once: one record, one sync.
    IoStatus KeepOldBytes(File& file, const std::string& target, const std::vector<std::pair<int64_t, int64_t>>& ranges);

    // The staged version of target holds these spans of target's present
    // bytes, so an undo needs only the rest. A later Stage of target
    // forgets them.
    void NoteSharedSpans(const std::string& target, std::vector<TSharedSpan> spans);
    // target is removed at the commit, when it is there.
    IoStatus StageDeletion(const std::string& target);

    // The change can be taken back later: at its commit, what it replaces
    // or removes in folder dir is kept in dir's undo history (Undo.h).
    // atOnce: the run also did things at once (copies, folders, saved
    // games, registry writes) that an undo does not take back.
    void KeepUndo(const std::string& dir, bool atOnce);
    // A new version of the undo history's state of dir, put in place with
    // the rest of the change.
    IoStatus StageUndoState(const std::string& dir, std::string_view bytes);
    // After a commit: why the undo data could not be kept (the change was
    // made all the same); empty when it was kept or none was asked for.
    const std::string& UndoProblem() const { return undoProblem_; }

    // Something this run had to do failed: Commit then rolls back.
    void MarkFailed() { failed_ = true; }
    bool Failed() const { return failed_; }
    // True when nothing was staged or written in place.
    bool Empty() const { return folders_.empty(); }

    // The commit point: every folder's journal is written and synced, then
    // the staged files are renamed into place and the work folders emptied.
    // Every file written in place must be synced and closed (and every
    // staged file closed) before. A failure before a folder's commit point
    // rolls that folder back and returns the status; folders committed
    // before it stay committed.
    IoStatus Commit();
    // Writes the old bytes back and removes the staged files. Safe to call
    // more than once.
    void Rollback();
    // True when a folder passed its commit point but a rename failed: the
    // journal stays, and the next run that locks the folder finishes it.
    bool Unfinished() const;

private:
    struct TFolder;
    TFolder* FolderFor(const std::string& target, IoStatus* status);
    IoStatus CommitFolder(TFolder& folder);
    IoStatus StageAs(const std::string& staged, const std::string& target, bool synced);
    // The folder that stages a version of target (or its removal), and in
    // *at that entry's place among its staged files; null when none does.
    const TFolder* FolderStaging(const std::string& target, size_t* at) const;
    void KeepUndoOf(TFolder& folder);

    std::string who_;
    std::string undoDir_;
    bool undoAtOnce_ = false;
    std::string undoProblem_;
    std::vector<std::unique_ptr<TFolder>> folders_;
    bool failed_ = false;
    bool finished_ = false;
};

// What Recover found in a folder.
struct [[nodiscard]] TRecovery {
    enum class Kind {
        None,       // no unfinished run
        Completed,  // a run cut short after its commit point: its renames were done
        Undone,     // a run cut short before it: its in-place writes were undone
        Failed,     // something was found but could not be finished (see detail)
    };
    Kind kind = Kind::None;
    std::string run;     // the cut-short run, as it described itself
    std::string detail;  // for Failed: what went wrong
};

// Completes or rolls back what a run that was cut short left in folder.
// Only for a run that holds the folder's lock.
TRecovery Recover(const std::string& folder);
// Whether folder holds the work of an unfinished run (for readers, which
// take no lock); run is what that run wrote of itself.
bool HasUnfinishedRun(const std::string& folder, std::string* run);

}  // namespace platform
