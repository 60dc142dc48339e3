// The tests' fault hook: counts the create, write, sync, rename, read, delete
// and folder create calls of the file layer and fails the Nth of a kind on demand. Linked into the test
// program only.
//
// Its power-loss mode (as SQLite's crash mode) plays a power cut: while it is
// armed, every change the file layer makes is kept with what takes it back
// until the change is durable:
//   - the writes to a file (the old bytes of each region, the old length),
//     until File::Sync of that file;
//   - a create, a delete or the making or removing of a folder, until
//     SyncFolder of the folder that holds the name; a rename, until
//     SyncFolder of the folder it renames into. A file that a rename
//     replaces or a delete removes is kept, by a hard link in a folder of
//     the test's, until then.
// Metadata (permissions, the work-file mark) and the lock file of RunLock,
// which the next run makes anew, are not watched.
// At the cut (the Nth change call from arming, of any kind, a sync
// included) the power fails before that call's change is made: every change
// that is not durable is taken back, the latest first, and the process
// ends at once with _exit(kPowerLossExit), so that nothing more touches the
// files. Run what is to be cut in a child process (platform::RunInChild).
#pragma once

#include <string>
#include <vector>

#include "platform/Faults.h"

namespace platform::faults {

// Clears every counter and plan, and disarms the power-loss mode.
void Reset();
// From now on, the nth call of point (1: the next one) fails; every later
// call succeeds again. 0 disarms.
void FailNth(FaultPoint point, int n);
// From now on, the nth call of point (1: the next one) ends the process at
// once with exitCode, before the call does anything: no destructor runs and
// nothing is cleaned up, as when the process is killed at that moment. For
// a child process of a test (a death test).
void EndProcessAtNth(FaultPoint point, int n, int exitCode);
// The calls of point since the last Reset.
int Calls(FaultPoint point);
// True once the planned failure has happened.
bool Fired();

// Reset on construction and on destruction: a test's plan never outlives it.
class Scope {
public:
    Scope() { Reset(); }
    ~Scope() { Reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// ---- Power loss

// The exit code of a process whose power failed.
inline constexpr int kPowerLossExit = 86;

// Arms the power-loss mode: the cutAt-th change call from now is the cut
// (0: none; the changes are only kept). keep: an existing folder on the
// same file system as the files changed, for the files kept. False where
// the body has no such mode (the Win32 body).
bool ArmPowerLoss(int cutAt, const std::string& keep);
// Ends the mode: the changes stand, and what was kept of them is let go.
void DisarmPowerLoss();
// The power fails now, as at the cut (with the mode armed).
[[noreturn]] void LosePowerNow();
// The kinds of the change calls since the mode was armed, in their order.
const std::vector<ChangeKind>& PowerLossCalls();

}  // namespace platform::faults
