// A run's change to game folders and archives as one transaction: what the
// engine wrote is put in place at one commit point, or nothing of it is.
#pragma once

#include <string>

namespace platform {
class Transaction;
}

// Commits the run's change, or rolls it back when tasksNotDone tasks could
// not be done or a write of the change failed; then the run ends with a
// FATAL that says nothing was changed (TRunStop).
void FinishChange(platform::Transaction& change, int tasksNotDone);

// For runs that only read folder (they take no lock): a change that a run
// was cut short in and that no run has finished or undone yet ends this
// run with a FATAL that says how to mend it. A run that is changing the
// folder now is not in the way.
void RefuseCutShortChange(const std::string& folder);

// Finishes or undoes the change a run was cut short in, with its WARNING
// (or, when that cannot be done, the FATAL that ends this run): called as
// soon as the folder's lock is held. lockLeftBy is what a killed run left
// in the lock file: it names the run when the work folder does not.
void RecoverCutShortChange(const std::string& folder, const std::string& lockLeftBy);
