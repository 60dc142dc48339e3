// The undo history of a game folder: what takes its last changes back, byte
// for byte, kept in the folder "karvex-undo" inside it.
//
//   state       the runs that can be taken back, oldest first, and the stamp
//               (length, write time, identity) each file they changed had
//               when the last of them ended; replaced only by a change's
//               journal, so it always agrees with the folder's files.
//   run-<n>\    one run's data:
//     manifest  per file it changed: how to make its old version again;
//     keep-<k>  the bytes that takes: an old file whole (a second name of
//               it, no copy), the stretches of an old archive that its new
//               version does not hold, or the old bytes of in-place writes.
//
// A run's folder is written before its change's commit point; the state
// that lists it is staged in that change. A run folder the state does not
// list is the leftover of a change cut short and goes with the next record
// or undo. Files the runs did not change are never looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Transaction.h"

namespace platform {

inline constexpr const char* kUndoStateName = "state";
// The runs a history keeps: recording another drops the oldest.
inline constexpr size_t kUndoRunsKept = 10;

// What a change is about to do to one folder, for its undo record.
struct TUndoChange {
    std::string dir;   // the folder
    std::string work;  // its work folder
    std::string who;   // the run, as it describes itself
    bool atOnce = false;
    struct TReplaced {
        std::string name;    // of the file in dir
        std::string staged;  // its staged new version; empty when it is removed
        const std::vector<TSharedSpan>* spans = nullptr;
    };
    std::vector<TReplaced> replaced;
    std::vector<std::string> oldRecords;  // old-bytes records of in-place writes, in the order made
};

// What recording wrote: the run's folder, the history's next state, the run
// folders that state no longer lists; problem says why nothing was kept.
struct TUndoRecord {
    std::string runFolder;
    std::string state;
    std::vector<std::string> dropped;
    std::string problem;
};

// Writes the run folder of change (durably) and makes the next state. A
// change that would leave every file as it was is not kept (empty state).
TUndoRecord RecordUndo(const TUndoChange& change);
// After the change's commit: removes the run folders the state dropped.
void FinishUndoRecord(const std::string& dir, const TUndoRecord& record);
// The change was not made: its run folder goes.
void DiscardUndoRecord(const std::string& dir, const TUndoRecord& record);

// One run that can be taken back.
struct TUndoRun {
    uint32_t id = 0;
    std::string who;    // as the run described itself
    uint64_t kept = 0;  // bytes its data holds
    bool atOnce = false;
};

// The runs dir's history holds, oldest first. problem: why the history
// could not be read (then nothing is listed).
std::vector<TUndoRun> UndoRuns(const std::string& dir, std::string* problem = nullptr);

struct [[nodiscard]] TUndoOutcome {
    enum class Kind {
        Staged,   // the undo is staged in the change: commit it, then FinishUndo
        Nothing,  // no run to take back
        Changed,  // file was changed after the run by something else
        Damaged,  // the run's data can't be read (detail)
        Failed,   // a file could not be read or written (detail)
    };
    Kind kind = Kind::Nothing;
    TUndoRun run;
    std::string file;    // Changed: the file
    std::string detail;  // Damaged, Failed: what went wrong
    uint32_t restored = 0;
};

// Stages, in change, what takes the last run of dir's history back. Only
// for a run that holds dir's lock. The history's new state is staged too.
TUndoOutcome UndoLastRun(const std::string& dir, Transaction& change);
// A file that stamp `was` described got its bytes back from an in-place
// write's old bytes: where the history expects `was`, it now expects `now`.
void RefreshUndoStamp(const std::string& dir, const std::string& name, const FileStamp& was,
                      const std::optional<FileStamp>& now);
// After the undo's commit: the run's data goes.
void FinishUndo(const std::string& dir, const TUndoRun& run);
// Drops the oldest run of dir's history; Nothing when there is none.
TUndoOutcome ForgetOldestRun(const std::string& dir);

}  // namespace platform
