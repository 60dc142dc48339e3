/*
 * Runs a program, waits for it to end, and returns its standard output and exit code. The command
 * line is built from quoted arguments. The environment is the parent's with the given names
 * replaced or removed. Standard output comes back through an anonymous pipe, while standard error
 * and standard input are the parent's own. The killed-after runners, ChildProcess and RunInChild
 * only return empty results on this host.
 */
#include <windows.h>

#include <map>

#include "platform/Process.h"
#include "platform/Text.h"

namespace platform {

namespace {
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}
}  // namespace

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    ProcessResult result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readPipe, writePipe;
    if (!CreatePipe(&readPipe, &writePipe, &sa, 0)) return result;
    // Only the write end goes to the child; the read end stays with this process.
    SetHandleInformation(readPipe, HANDLE_FLAG_INHERIT, 0);

    std::string cmd = Quote(exe);
    for (const auto& a : args) cmd += " " + Quote(a);

    // The child's environment: ours, with the given names set or removed.
    std::map<std::string, std::string> vars;
    if (char* block = GetEnvironmentStringsA()) {
        for (char* p = block; *p; p += strlen(p) + 1) {
            std::string entry = p;
            // The search starts at index 1 because entries such as "=C:=C:\dir" begin with '='.
            size_t eq = entry.find('=', 1);
            if (eq == std::string::npos) continue;
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsA(block);
    }
    for (const auto& [name, value] : env) {
        // Names are compared without case, so every spelling of the name is removed before it is
        // set again; an empty value only removes it.
        for (auto it = vars.begin(); it != vars.end();) {
            if (EqualsNoCase(it->first, name)) it = vars.erase(it);
            else ++it;
        }
        if (!value.empty()) vars[name] = value;
    }
    std::string envBlock;
    for (const auto& [name, value] : vars) envBlock += name + "=" + value + '\0';
    // The block is a list of NUL-ended entries with one more NUL closing it.
    envBlock += '\0';

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writePipe;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessA needs a writable command line, so a copy is made.
    std::vector<char> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back('\0');
    BOOL ok = CreateProcessA(nullptr, cmdBuf.data(), nullptr, nullptr, TRUE, 0, envBlock.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // The parent's write end must be closed; otherwise ReadFile would never see the pipe end once
    // the child exits.
    CloseHandle(writePipe);
    if (!ok) {
        CloseHandle(readPipe);
        return result;
    }
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readPipe, buf, sizeof buf, &got, nullptr) && got > 0) result.output.append(buf, got);
    CloseHandle(readPipe);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // started is set only once the child was created; every earlier failure returns the default
    // result.
    result.started = true;
    result.exitCode = static_cast<int>(code);
    return result;
}

ProcessResult RunProcessKilledAfter(const std::string&, const std::vector<std::string>&, const std::string&,
                                    const std::vector<std::pair<std::string, std::string>>&, double) {
    return {};  // the tests that need it run on POSIX hosts
}

// The tests that need it run on POSIX hosts.
ChildProcess ChildProcess::Start(const std::string&, const std::vector<std::string>&, const std::string&,
                                 const std::vector<std::pair<std::string, std::string>>&) {
    return {};
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept {}

ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept { return *this; }

ChildProcess::~ChildProcess() = default;

std::string ChildProcess::ReadLine() { return {}; }

int ChildProcess::Finish() { return exitCode_; }

ProcessResult RunProcessGroupKilledAfter(const std::string&, const std::vector<std::string>&, const std::string&,
                                         const std::vector<std::pair<std::string, std::string>>&, double) {
    return {};
}

ProcessResult RunInChild(const std::function<int()>&) { return {}; }

}  // namespace platform
