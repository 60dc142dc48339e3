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

}  // namespace platform
