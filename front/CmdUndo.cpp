// -undo: takes back the last runs that changed a game folder, from what
// they kept in its folder "karvex-undo".
#include <cstdio>

#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "platform/Undo.h"
#include "platform/WinPath.h"

namespace {

// A run as a player reads it: its command line and start, without the
// process number it had.
std::string Shown(const platform::TUndoRun& run) {
    const std::string& who = run.who;
    // A who that starts with "process " loses everything up to and including its first ", ":
    // "process 7, -a x y" is shown as "-a x y". Without that start, or without a comma, the text
    // is shown whole.
    if (who.rfind("process ", 0) == 0) {
        const size_t comma = who.find(", ");
        if (comma != std::string::npos) return who.substr(comma + 2);
    }
    return who;
}

std::string SizeText(uint64_t bytes) {
    char text[32];
    // Below 1024 the count is shown exact. Below 1024*1024 it is shown in KB with one decimal, and
    // above that in MB: 1536 bytes reads "1.5 KB" and 3145728 reads "3.0 MB".
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

std::string HistoryFolder(const std::string& dir) { return platform::JoinWinPath(dir, platform::kUndoFolderName); }

int ListRuns(const std::string& dir) {
    std::string problem;
    const std::vector<platform::TUndoRun> runs = platform::UndoRuns(dir, &problem);
    // A history that can't be read stops the run with a FATAL instead of being listed as empty.
    if (!problem.empty()) throw TRunStop::Fatal("The undo history of " + dir + " can't be read: " + problem);
    if (runs.empty()) {
        LogMessage(lvNote, "No run that changed " + dir + " can be taken back");
    } else {
        LogMessage(lvNote, std::to_string(runs.size()) + " run(s) that changed " + dir +
                               " can be taken back, the last first (kept in " + HistoryFolder(dir) + "):");
        // k counts down from the end so the last run is printed first: with three runs, runs[2] is
        // printed as "1." and runs[0] as "3.".
        for (size_t k = runs.size(); k-- > 0;)
            LogLine(std::to_string(runs.size() - k) + ". " + Shown(runs[k]) + " (" + SizeText(runs[k].kept) + " kept)" +
                    (runs[k].atOnce ? " - also changed things at once" : ""));
    }
    PrintStatistics();
    return 0;
}

int ForgetOldest(const std::string& dir, TRunLocks& locks) {
    locks.Hold(dir);
    const platform::TUndoOutcome forgot = platform::ForgetOldestRun(dir);
    // Only Staged counts as done. Nothing and every other kind end in a FATAL, so the statistics
    // are printed here only on success.
    switch (forgot.kind) {
        case platform::TUndoOutcome::Kind::Nothing:
            throw TRunStop::Fatal("Nothing to forget: no run that changed " + dir + " is kept in " + HistoryFolder(dir));
        case platform::TUndoOutcome::Kind::Staged:
            LogMessage(lvNote, "Forgot " + Shown(forgot.run) + ": " + SizeText(forgot.run.kept) +
                                   " freed; that run can't be taken back any more");
            break;
        default:
            throw TRunStop::Fatal("Nothing was forgotten: " + forgot.detail);
    }
    PrintStatistics();
    return 0;
}

int UndoLast(const std::string& dir, TRunLocks& locks) {
    locks.Hold(dir);
    platform::Transaction change(locks.Who());
    // The run's files are restored into change. Of the refusals below, only Failed rolls change
    // back; Nothing, Changed and Damaged throw before anything is finished.
    const platform::TUndoOutcome undo = platform::UndoLastRun(dir, change);
    const std::string run = Shown(undo.run);
    const char* const kNothing = "; nothing was changed";
    switch (undo.kind) {
        case platform::TUndoOutcome::Kind::Nothing:
            throw TRunStop::Fatal("Nothing to undo: no run that changed " + dir + " is kept in " + HistoryFolder(dir));
        case platform::TUndoOutcome::Kind::Changed:
            throw TRunStop::Fatal("Can't undo " + run + ": " + undo.file +
                                  " was changed after that run by another program, and what was kept does not "
                                  "cover that change" + kNothing);
        case platform::TUndoOutcome::Kind::Damaged:
            throw TRunStop::Fatal("Can't undo " + run + ": what was kept of it is damaged (" + undo.detail + ")" +
                                  kNothing);
        case platform::TUndoOutcome::Kind::Failed:
            change.Rollback();
            throw TRunStop::Fatal("Can't undo " + run + ": " + undo.detail + kNothing);
        case platform::TUndoOutcome::Kind::Staged:
            break;
    }
    LogMessage(lvNote, "Undoing " + run + ": " + std::to_string(undo.restored) + " file(s) of " + dir + " go back");
    // The restored files are committed with FinishChange before FinishUndo drops the run from the
    // history.
    FinishChange(change, 0);
    platform::FinishUndo(dir, undo.run);
    LogMessage(lvNote, "Undone: every archive, fifa.fat and .bh file that run changed is as it was before it");
    if (undo.run.atOnce)
        LogMessage(lvNote, "That run also did things at once that -undo does not take back (files copied, folders "
                           "made or removed, backups, saved games, registry values): its script says which");
    // Counted after FinishUndo, so the run just undone is no longer among them.
    const size_t left = platform::UndoRuns(dir).size();
    if (left > 0) LogMessage(lvNote, std::to_string(left) + " earlier run(s) can still be taken back");
    PrintStatistics();
    return 0;
}

}  // namespace

int RunUndo(const TVariableExpander& vars, const TArgs& args, TRunLocks& locks) {
    const std::string dir = vars.ExpandVariables(args.Arg(2));
    const std::string option = args.Arg(3);
    // Either the history folder or fifa.fat is enough, so a folder whose fifa.fat is gone can
    // still list, forget or undo from its history.
    if (!platform::DirectoryExists(HistoryFolder(dir)) && !platform::FileExists(dir + "\\fifa.fat"))
        throw TRunStop::Fatal("No FS found in " + dir);
    if (option == "-l") return ListRuns(dir);
    if (option == "-forget") return ForgetOldest(dir, locks);
    // An empty third argument means undo the last run. Any word other than -l or -forget is
    // refused before any folder is held.
    if (!option.empty())
        throw TRunStop::Fatal("Unknown option \"" + option + "\" for -undo (use -l or -forget) - nothing was done");
    return UndoLast(dir, locks);
}
