// Running another program and capturing its standard output (used by the
// end-to-end tests).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    std::string output;  // standard output, as the program wrote it
};

// Runs exe with args in folder cwd; env holds NAME=VALUE pairs added to
// (or replacing in) this process's environment. Waits for it to end.
ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs exe the same way, its output discarded, and kills it (SIGKILL: no
// chance to clean up) once `seconds` have passed, unless it ended before.
// exitCode is 128 + the signal when it was killed. For the tests that stop
// a run at any moment; POSIX hosts only (started is false elsewhere).
ProcessResult RunProcessKilledAfter(const std::string& exe, const std::vector<std::string>& args,
                                    const std::string& cwd,
                                    const std::vector<std::pair<std::string, std::string>>& env, double seconds);

}  // namespace platform
