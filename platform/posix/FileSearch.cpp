/*
 * Lists the entries of one host folder that match a Windows-style mask, and wraps the current
 * folder, temporary folders and environment variables for POSIX. FindFiles splits the mask into
 * folder and pattern and adjusts the pattern toward Windows rules. It then compares lower-cased
 * names with MatchMask and returns the matches sorted by name.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

using posix::FromErrno;
using posix::ResolveHostPath;
using posix::StatHost;

std::vector<FoundFile> FindFiles(const std::string& mask) {
    std::vector<FoundFile> found;
    const std::string folder = MaskFolderPrefix(mask);
    const std::string pattern = MaskPattern(mask);
    std::string hostDir;
    // No folder part means the current folder. A path longer than the 4096-byte buffer makes
    // getcwd fail, and nothing is found.
    if (folder.empty()) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return found;
        hostDir = buf;
    } else {
        auto host = ResolveHostPath(folder);
        if (!host) return found;
        hostDir = *host;
    }
    if (pattern.empty()) return found;
    // Windows: "*.*" matches every name, also one without a dot.
    std::string winPattern = pattern;
    // A trailing ".*" is dropped when a wildcard comes before it: "*.*" becomes "*" and "a?.*"
    // becomes "a?", while "file.*" keeps its ".*".
    if (winPattern.size() >= 2 && winPattern.compare(winPattern.size() - 2, 2, ".*") == 0 &&
        winPattern.find_first_of("*?") < winPattern.size() - 2)
        winPattern.erase(winPattern.size() - 2);
    std::string escaped;
    for (char c : winPattern) {
        // A '[' is written as "[[]" so a bracket in the mask is matched as itself.
        if (c == '[') {
            escaped += "[[]";
        } else {
            escaped += c;
        }
    }
    const std::string lowerPattern = LowerName(escaped);
    // An empty host folder stands for the root.
    DIR* d = ::opendir(hostDir.empty() ? "/" : hostDir.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        const std::string hostName = e->d_name;
        if (hostName == "." || hostName == "..") continue;
        // Names are handed up in the program's own form (Windows-1252) where
        // they have one; a name that form cannot hold keeps its host bytes.
        // Letter case does not count, beyond A-Z too, as in Windows' search.
        std::string name = posix::ProgramName(hostName);
        if (MatchMask(lowerPattern, LowerName(name)) != MaskResult::Match) {
            // When the converted name fails to match, the raw host bytes get a second try, and a
            // match that way hands up the host name instead.
            if (name == hostName || MatchMask(lowerPattern, LowerName(hostName)) != MaskResult::Match) continue;
            name = hostName;
        }
        // The listing's own type answers for files and folders; a link (to
        // either) or a file system that gives no type is looked at.
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type != DT_DIR && e->d_type != DT_REG) {
            struct stat st{};
            isDir = StatHost(hostDir + "/" + hostName, st) && S_ISDIR(st.st_mode);
        }
        found.push_back({name, isDir});
    }
    ::closedir(d);
    // Sorts by the byte values of the returned names, so the order does not depend on readdir.
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return found;
}

std::string CurrentDirectory() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    return buf;
}

IoStatus ChangeCurrentDirectory(const std::string& path) {
    IoStatus s = IoStatus::Ok;
    auto host = ResolveHostPath(path, &s);
    if (!host) return s;
    return ::chdir(host->c_str()) == 0 ? IoStatus::Ok : FromErrno(errno);
}

std::string MakeAbsolute(const std::string& path) {
    if (path.empty()) return CurrentDirectory();
    WinPath parsed = ParseWinPath(path);
    // A path with a drive or a leading separator is returned unchanged; any other path is joined
    // onto the current folder.
    if (parsed.drive || parsed.rooted) return path;
    std::string cwd = CurrentDirectory();
    return JoinWinPath(cwd, path);
}

std::string MakeTempDirectory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR replaces /tmp when it is set and not empty. mkdtemp fills in the six X's and makes
    // the folder; an empty result means failure.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return buf.data();
}

bool HostIsWindows() { return false; }

std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void SetEnv(const std::string& name, const std::string& value) {
    // An empty value removes the variable, so a variable cannot be set to the empty string here.
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
