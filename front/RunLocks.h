// The folders a run that changes the game's files holds for itself: the
// game folder, and the folders of the archives it mounts or creates. A
// second such run on one of them is turned away at once with a FATAL that
// names the folder and the run holding it, before it writes anything there.
// Reading runs take no lock.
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
