/*
 * Ends a run's change to a game folder, and deals with a change that an earlier run was cut short
 * in. FinishChange either rolls the transaction back and stops the run with a FATAL, or commits it
 * and sorts a failed commit by whether part of it was put in place. RefuseCutShortChange serves
 * reading runs: it probes the folder's lock to tell a change in progress from one left behind.
 * RecoverCutShortChange serves runs that hold the lock: it lets platform::Recover finish or undo
 * the leftover change, and only a failed recovery becomes a FATAL.
 */
#include "front/RunChange.h"

#include "log/Karvexlog.h"
#include "platform/RunLock.h"
#include "platform/Text.h"
#include "platform/Transaction.h"

namespace {

// The first line of what a run wrote of itself.
std::string RunShown(const std::string& run) {
    // Only the first line is shown. An empty first line, or empty text, becomes a fixed phrase, so
    // the message never shows empty parentheses.
    std::string line = run.substr(0, run.find_first_of("\r\n"));
    return line.empty() ? std::string("a run that did not say what it was") : line;
}

const char* const kUntouched = "every archive, fifa.fat and .bh file is as it was before this run";

}  // namespace

void FinishChange(platform::Transaction& change, int tasksNotDone) {
    // Rollback runs before the throw, so no part of the change stays in place. When both
    // conditions hold, the count of tasks not done is named rather than the failed write.
    if (tasksNotDone > 0 || change.Failed()) {
        change.Rollback();
        const std::string why = tasksNotDone > 0
                                    ? std::to_string(tasksNotDone) + " task(s) could not be done"
                                    : std::string("a file of the change could not be written");
        throw TRunStop::Fatal("Nothing was changed: " + why + " (see the WARNINGs above); " + kUntouched);
    }
    const platform::IoStatus s = change.Commit();
    // On Ok, a problem keeping the undo data only warns: the change itself stands.
    if (s == platform::IoStatus::Ok) {
        if (!change.UndoProblem().empty())
            LogMessage(lvWarning, "The change is made, but what takes it back could not be kept (" + change.UndoProblem() +
                                      "): \"karvex -undo\" can't take back this run");
        return;
    }
    // Unfinished tells a commit that put some of the new files in place from one that put none.
    // The first cannot say nothing was changed, so it points to the next run on the folder
    // instead.
    if (change.Unfinished())
        throw TRunStop::Fatal(std::string("The change is made, but not every new file could be put in place (") +
                              platform::IoStatusText(s) +
                              "); the next Karvex run on this folder puts them in place");
    throw TRunStop::Fatal(std::string("Nothing was changed: the new files could not be put in place (") +
                          platform::IoStatusText(s) + "); " + kUntouched);
}

void RefuseCutShortChange(const std::string& folder) {
    std::string run;
    // An empty folder name, or no unfinished run recorded, leaves nothing to refuse; run receives
    // the leftover run's own text.
    if (folder.empty() || !platform::HasUnfinishedRun(folder, &run)) return;
    // A run that is changing the folder now holds its lock.
    platform::RunLock::Result result = platform::RunLock::Result::Failed;
    std::string holder;
    platform::RunLock probe = platform::RunLock::Acquire(folder, "a run that only reads", &result, &holder);
    // Busy means a live run holds the lock, so the leftover state belongs to a change in progress.
    // Any other result means no run holds it: the probe is released before the FATAL.
    if (result == platform::RunLock::Result::Busy) return;
    probe.Release();
    throw TRunStop::Fatal("A Karvex run was cut short while it was changing " + folder + " (" + RunShown(run) +
                          ") and its change is not finished: run \"karvex -fix " + folder +
                          "\" to finish or undo it, then run this again");
}

void RecoverCutShortChange(const std::string& folder, const std::string& lockLeftBy) {
    const platform::TRecovery found = platform::Recover(folder);
    // The work folder's record of the run comes first; the lock file's text is used only when that
    // record is empty.
    const std::string run = found.run.empty() ? lockLeftBy : found.run;
    const std::string who = "A Karvex run was cut short while it was changing " + folder + " (" + RunShown(run) + ")";
    switch (found.kind) {
        case platform::TRecovery::Kind::None:
            return;  // nothing of a change was left: the folder is as it was
        case platform::TRecovery::Kind::Completed:
            LogMessage(lvWarning, who + ": its change was completed");
            return;
        case platform::TRecovery::Kind::Undone:
            LogMessage(lvWarning, who + ": its change was undone");
            return;
        case platform::TRecovery::Kind::Failed:
            throw TRunStop::Fatal(who + " and its change can be neither finished nor undone now (" + found.detail +
                                  "); nothing was changed by this run");
    }
}
