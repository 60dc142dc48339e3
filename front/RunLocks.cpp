/*
 * Takes the per-folder locks a changing run holds, and builds the text other runs show for it.
 * Hold skips empty names, missing folders and folders already held, and turns each refusal of the
 * lock into a FATAL. Only once the lock is held does it clear leftover work files and let
 * RecoverCutShortChange finish or undo an interrupted change, fed with CutShortRun's text from
 * that lock. HoldFolderOf maps a file to its folder.
 */
#include "front/RunLocks.h"
#include "front/RunChange.h"

#include <cstdio>

#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

void TRunLocks::Hold(const std::string& folder) {
    if (folder.empty() || !platform::DirectoryExists(folder)) return;
    // Held folders are matched with SameFile rather than by comparing name text.
    for (const THeld& h : held_)
        if (platform::SameFile(h.folder, folder)) return;
    platform::RunLock::Result result = platform::RunLock::Result::Failed;
    std::string holder;
    platform::IoStatus status = platform::IoStatus::Ok;
    platform::RunLock lock = platform::RunLock::Acquire(folder, who_, &result, &holder, &status);
    if (result == platform::RunLock::Result::Busy) {
        // The holder's own words, one line, control bytes shown escaped.
        std::string line = holder.substr(0, holder.find_first_of("\r\n"));
        if (line.empty()) line = "a run that is just starting";
        throw TRunStop::Fatal("Another Karvex run is changing " + folder + " (" + line +
                              "); nothing was changed, run again when it has ended");
    }
    if (result == platform::RunLock::Result::NotOurs)
        throw TRunStop::Fatal(std::string(platform::kRunLockName) + " in " + folder +
                              " is not Karvex's lock file; nothing was changed, move it out of the folder and run "
                              "again");
    // Any result other than Held, Busy or NotOurs is a failure to create the lock file; status
    // carries the reason shown.
    if (result != platform::RunLock::Result::Held)
        throw TRunStop::Fatal("Cannot lock " + folder + " for this run: cannot create " +
                              platform::kRunLockName + " (" + platform::IoStatusText(status) + ")");
    // The lock is stored before cleanup and recovery, so that CutShortRun, called below, finds it
    // among the held folders.
    held_.push_back({folder, std::move(lock)});
    // Runs that changed this folder and were killed may have left the
    // finished new version of a file beside it: no run writes here now.
    platform::RemoveLeftoverWorkFiles(folder);
    // A change a run was cut short in is finished or undone first.
    RecoverCutShortChange(folder, CutShortRun(folder));
}

std::string TRunLocks::CutShortRun(const std::string& folder) const {
    for (const THeld& h : held_)
        if (platform::SameFile(h.folder, folder)) {
            // LeftBy is the lock file's earlier content. Only its first line is kept, with control
            // bytes escaped.
            const std::string& left = h.lock.LeftBy();
            return platform::EscapeControl(left.substr(0, left.find_first_of("\r\n")));
        }
    return {};
}

void TRunLocks::HoldFolderOf(const std::string& file) {
    std::string folder = platform::ExtractFileDir(file);
    // A bare file name such as "a.big" has no folder part, so the current folder "." is held
    // instead.
    Hold(folder.empty() ? std::string(".") : folder);
}

std::string RunDescription(const std::vector<std::string>& args) {
    std::string text = "process " + std::to_string(platform::ProcessId()) + ", karvex";
    for (const std::string& a : args) text += " " + a;
    const platform::LocalDateTime now = platform::LocalNow();
    char when[40];
    // Day, month and year, all zero-padded: 5 March at 9:04:07 gives "05/03/.... 09:04:07". The
    // 40-byte buffer fits the fixed text plus fields of these widths.
    std::snprintf(when, sizeof when, ", started %02d/%02d/%04d %02d:%02d:%02d", now.day, now.month, now.year, now.hour,
                  now.minute, now.second);
    return text + when;
}
