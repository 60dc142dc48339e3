// The lock a run that changes a folder holds on it: the file "karvex.lock"
// in the folder, locked exclusively by the operating system for as long as
// the run holds it. The system drops the lock when the process ends, however
// it ends, so a crashed run never blocks the next one. The file names the
// run that holds it, for the message of the run that is turned away, and is
// removed when the lock is released.
//
// Both bodies lock the same byte of the file, kRunLockOffset, so that the
// native program and the Windows program under Wine exclude each other:
// Wine carries out LockFileEx on a Unix file as an fcntl write lock on the
// same byte range, held by its server process, and the POSIX body takes an
// fcntl lock on that byte (beside a flock, which other native runs see).
//
// The file is made exclusively and never opened through a link. Whatever
// else is found at the name (a file that no run of ours wrote, a symbolic
// or hard link, a folder) is left exactly as it is and the lock is refused
// (NotOurs). A lock file of ours that no run holds any more, left by a run
// that was killed, is taken over; LeftBy says what that run had written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

inline constexpr const char* kRunLockName = "karvex.lock";
// The locked byte: far past anything written, so that the file's text stays
// readable by the run that is turned away.
inline constexpr uint64_t kRunLockOffset = uint64_t{1} << 32;

class RunLock {
public:
    enum class Result {
        Held,     // this run holds the folder
        Busy,     // another run holds it; holder says which
        NotOurs,  // the name is taken by something that is not a lock file of ours; nothing was touched
        Failed,   // the lock file could not be made (status says why)
    };

    RunLock() = default;
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock of folder without waiting. description is written into
    // the lock file for other runs to show; it begins as RunLockText wants
    // ("process <id>, karvex ..."), so that the file is known as ours if
    // this run is killed. On Busy, holder is what the holding run wrote (may
    // be empty when it had not written it yet).
    static RunLock Acquire(const std::string& folder, const std::string& description, Result* result,
                           std::string* holder, IoStatus* status = nullptr);

    bool IsHeld() const { return handle_ != -1; }
    // What the killed run whose lock file this lock took over had written
    // in it; empty when the lock file was made anew.
    const std::string& LeftBy() const { return leftBy_; }
    // Removes the lock file and drops the lock.
    void Release();

private:
    intptr_t handle_ = -1;
    std::string path_;  // host path (POSIX) or path as given (Windows)
    std::string leftBy_;
};

// Whether text is what a run writes into its lock file: "process ", the
// decimal process id, ", karvex".
bool IsRunLockText(std::string_view text);

// This process's id.
uint32_t ProcessId();

}  // namespace platform
