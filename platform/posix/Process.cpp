/*
 * Runs other programs and waits for them to end. RunProcess spawns a program and collects its
 * standard output through a pipe. The killed-after variants fork, send output to /dev/null, sleep
 * for the given time and then SIGKILL the child or its whole process group. RunInChild runs a
 * function in a forked copy of this process. ChildProcess keeps a running child with pipes to its
 * input and output, read line by line, until Finish closes input, reaps the child and closes
 * output.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <ctime>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Process.h"

extern char** environ;

namespace platform {

namespace {

// Exit codes use the shell's rule: a normal exit gives its status, and a death by signal 9 gives
// 128 + 9 = 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    ProcessResult result;
    int pipefd[2];
    // The read end closes on exec, so the child holds only its fd 1 copy of the write end, which
    // dup2 creates without FD_CLOEXEC.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
    // Spawned, not forked: a copy of a large caller (a benchmark holding its
    // inputs) would cost the time of copying its page tables on each run.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Inherited entries are kept unless env names them; then env's entries with non-empty values
    // are added. An empty value therefore removes a variable: ("LANG", "") drops LANG.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, value] : env) replaced = replaced || n == name;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) environment.push_back(name + "=" + value);
    // envp points into the strings of environment, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; nonzero means no child to
    // wait for.
    const int failed = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (failed != 0) {
        // As a child that could not run the program (or enter cwd) ends.
        ::close(pipefd[0]);
        result.started = true;
        result.exitCode = 127;
        return result;
    }
    char buf[4096];
    // Reads until end of file, once the child and anything holding its stdout have closed it; a
    // read error other than EINTR also ends the loop.
    for (;;) {
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    // waitpid is retried after a signal interrupts it, so the status is that of the child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    result.exitCode = ExitCodeOf(status);
    return result;
}

namespace {

ProcessResult RunKilledAfter(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::pair<std::string, std::string>>& env, double seconds,
                             bool group) {
    ProcessResult result;
    // The child gets the whole time even when it ends early, and is reaped only after the kill.
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (group) ::setpgid(0, 0);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // A folder that cannot be entered ends the child with 127, as a failed exec does.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        // setenv and unsetenv run after fork, so they change only the child's environment.
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    // Both sides set the group, so that it exists whichever runs first.
    if (group) ::setpgid(pid, pid);
    struct timespec wait{};
    // The time is split into whole seconds and nanoseconds: 2.5 gives tv_sec 2 and tv_nsec
    // 500000000.
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    // nanosleep writes the time left into wait, so a retry sleeps only the remainder.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    // An ended child stays a zombie until it is waited for: the signal
    // cannot reach another process. A group outlives its leader while any
    // of its processes runs.
    ::kill(group ? -pid : pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    result.exitCode = ExitCodeOf(status);
    return result;
}

}  // namespace

ProcessResult RunProcessKilledAfter(const std::string& exe, const std::vector<std::string>& args,
                                    const std::string& cwd,
                                    const std::vector<std::pair<std::string, std::string>>& env, double seconds) {
    return RunKilledAfter(exe, args, cwd, env, seconds, false);
}

ProcessResult RunProcessGroupKilledAfter(const std::string& exe, const std::vector<std::string>& args,
                                         const std::string& cwd,
                                         const std::vector<std::pair<std::string, std::string>>& env,
                                         double seconds) {
    return RunKilledAfter(exe, args, cwd, env, seconds, true);
}

ProcessResult RunInChild(const std::function<int()>& body) {
    ProcessResult result;
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        // Only standard output goes to /dev/null; standard error stays shared with the parent.
        if (null >= 0) ::dup2(null, 1);
        // 125 is the exit code when body throws.
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    result.exitCode = ExitCodeOf(status);
    return result;
}

ChildProcess ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args,
                                 const std::string& cwd,
                                 const std::vector<std::pair<std::string, std::string>>& env) {
    ChildProcess child;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return child;
    // When the second pipe fails, the first is closed so that neither pair leaks.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return child;
    }
    pid_t pid = ::fork();
    // dup2 onto 0 and 1 clears close-on-exec on those descriptors, so the program keeps them while
    // the original pipe ends close on exec.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // A failed fork still reaches the closes above, and here the parent's own ends are closed too.
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return child;
    }
    // input_ is the write end of the child's stdin, and output_ is the read end of its stdout.
    child.pid_ = pid;
    child.input_ = in[1];
    child.output_ = out[0];
    return child;
}

// The source is left with -1 everywhere, so its destructor's Finish waits on nothing and closes
// nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), input_(other.input_), output_(other.output_), pending_(std::move(other.pending_)),
      exitCode_(other.exitCode_) {
    other.pid_ = -1;
    other.input_ = other.output_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        (void)Finish();
        pid_ = other.pid_;
        input_ = other.input_;
        output_ = other.output_;
        pending_ = std::move(other.pending_);
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.input_ = other.output_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { (void)Finish(); }

// Returns one line without its "\n" and any "\r" before it: pending "ok\r\nmore" gives "ok" and
// keeps "more". After end of output it returns whatever is left, then empty strings.
std::string ChildProcess::ReadLine() {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (output_ < 0) return std::exchange(pending_, std::string());
        char buf[512];
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // At end of file or on a read error, output is closed and the loop runs again to hand out
        // the rest of pending_.
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

int ChildProcess::Finish() {
    // Closing input first gives a child that reads its stdin end of file, so it can end before
    // waitpid blocks on it.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
        }
        // exitCode_ is kept, so later calls, the destructor's included, return the same code.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
    // Closed once it has ended, so that what it still writes never meets a
    // closed pipe.
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    return exitCode_;
}

}  // namespace platform
