// Running another program and capturing its standard output (used by the
// end-to-end tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct [[nodiscard]] ProcessResult {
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
// The same with the program in a process group of its own, the whole group
// killed: for a program that runs its work in processes it starts (Wine's
// loader and the Windows program). A process that left the group (a
// server that made itself a daemon) is not killed.
ProcessResult RunProcessGroupKilledAfter(const std::string& exe, const std::vector<std::string>& args,
                                         const std::string& cwd,
                                         const std::vector<std::pair<std::string, std::string>>& env,
                                         double seconds);

// Runs body in a copy of this process and waits for it to end: exitCode is
// what body returned (125 when it threw), or 128 + the signal that ended
// it. The copy's standard output goes to nothing, and it ends as soon as
// body returns, without the exit handlers of this process. For the tests
// whose run must end abruptly without ending the test program. POSIX hosts
// only (started is false elsewhere).
ProcessResult RunInChild(const std::function<int()>& body);

// A program running beside this one, its standard input and output joined
// to this process by pipes: for the tests in which another program holds
// something while they run a third. POSIX hosts only (on other hosts Start
// gives a child that did not start).
class ChildProcess {
public:
    // Starts exe as RunProcess does, without waiting for it.
    static ChildProcess Start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::pair<std::string, std::string>>& env = {});

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Finishes it.
    ~ChildProcess();

    bool Started() const { return pid_ > 0; }
    // The next line it writes, without its line end ("\n" or "\r\n"), once
    // the line is whole; empty once its output has ended.
    std::string ReadLine();
    // Ends its standard input and waits for it to end; its exit code (128 +
    // the signal when a signal ended it), -1 when it did not start.
    int Finish();

private:
    intptr_t pid_ = -1;
    int input_ = -1;   // its standard input, written here
    int output_ = -1;  // its standard output, read here
    std::string pending_;  // read beyond the last line handed out
    int exitCode_ = -1;
};

}  // namespace platform
