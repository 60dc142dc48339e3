// The lock a run that changes a folder holds on it: the file "karvex.lock"
// in the folder, locked exclusively by the operating system for as long as
// the run holds it. The system drops the lock when the process ends, however
// it ends, so a crashed run never blocks the next one. The file names the
// run that holds it, for the message of the run that is turned away, and is
// removed when the lock is released.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Files.h"

namespace platform {

inline constexpr const char* kRunLockName = "karvex.lock";

class RunLock {
public:
    enum class Result {
        Held,    // this run holds the folder
        Busy,    // another run holds it; holder says which
        Failed,  // the lock file could not be made (status says why)
    };

    RunLock() = default;
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock of folder without waiting. description is written into
    // the lock file for other runs to show. On Busy, holder is what the
    // holding run wrote (may be empty when it had not written it yet).
    static RunLock Acquire(const std::string& folder, const std::string& description, Result* result,
                           std::string* holder, IoStatus* status = nullptr);

    bool IsHeld() const { return handle_ != -1; }
    // Removes the lock file and drops the lock.
    void Release();

private:
    intptr_t handle_ = -1;
    std::string path_;  // host path (POSIX) or path as given (Windows)
};

// This process's id.
uint32_t ProcessId();

}  // namespace platform
