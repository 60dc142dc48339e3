// The folders a run that changes the game's files holds for itself: the
// game folder, and the folders of the archives it mounts or creates. A
// second such run on one of them is turned away at once with a FATAL that
// names the folder and the run holding it, before it writes anything there.
// Reading runs take no lock. A file at the lock file's name that no Karvex
// run wrote (or a link, or a folder) turns the run away too, untouched.
#pragma once

#include <string>
#include <vector>

#include "platform/RunLock.h"

class TRunLocks {
public:
    // who: the text other runs show for this one.
    explicit TRunLocks(std::string who) : who_(std::move(who)) {}

    // Locks folder unless this run holds it already; an empty name holds
    // nothing. Another run holding it ends this run (TRunStop).
    void Hold(const std::string& folder);
    // Holds the folder that holds file.
    void HoldFolderOf(const std::string& file);
    // The text other runs show for this one.
    const std::string& Who() const { return who_; }
    // For a folder this run holds: the first line of what a run that was
    // killed while it held the folder had written in its lock file (control
    // bytes shown escaped); empty when no such run had left one, or when the
    // folder is not held.
    std::string CutShortRun(const std::string& folder) const;

private:
    struct THeld {
        std::string folder;
        platform::RunLock lock;
    };
    std::string who_;
    std::vector<THeld> held_;
};

// "process 1234, karvex -fix game, started 13/12/2026 10:03:15".
std::string RunDescription(const std::vector<std::string>& args);
