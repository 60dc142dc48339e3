#include "platform/posix/HostPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Encoding.h"
#include "platform/WinPath.h"
#include "platform/posix/FolderListingsBody.h"

namespace platform::posix {

std::string WinePrefix() {
    const char* env = std::getenv("WINEPREFIX");
    std::string prefix;
    if (env && *env) {
        prefix = env;
    } else {
        const char* home = std::getenv("HOME");
        prefix = std::string(home ? home : "") + "/.wine";
    }
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

namespace {

bool Exists(const std::string& path, SeenHost* seen = nullptr) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (seen) *seen = {true, false, st};
    return true;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of dir that equals name without regard to A-Z case; first in
// byte order. From the kept listings when there are any, else read afresh.
std::optional<std::string> FindNoCase(const std::string& dir, const std::string& name, FolderListings* listings,
                                      ListedName* listed = nullptr) {
    if (!listings) return FindNoCaseFresh(dir, name);
    FolderListings::Body::Answer answer = listings->body().FindNoCase(dir, name);
    if (listed && answer.listed) *listed = {true, !answer.name, dir.empty() ? "/" : dir};
    return answer.name;
}

std::optional<std::string> ResolveSpelled(const std::string& winPath, IoStatus* status, FolderListings* listings,
                                          ListedName* lastName, SeenHost* seen);

}  // namespace

bool StatResolved(const std::string& host, const SeenHost& seen, struct stat& st) {
    if (seen.absent) {
        errno = ENOENT;
        return false;
    }
    if (seen.seen && !S_ISLNK(seen.st.st_mode)) {
        st = seen.st;
        return true;
    }
    return ::stat(host.c_str(), &st) == 0;
}

std::string HostName(const std::string& name) {
    if (IsAscii(name) || IsValidUtf8(name)) return name;
    return Cp1252ToUtf8(name);
}

std::string ProgramName(const std::string& hostName) {
    if (IsAscii(hostName)) return hostName;
    std::optional<std::string> name = Utf8ToCp1252(hostName);
    return name ? *name : hostName;
}

std::optional<std::string> ResolveHostPath(const std::string& winPath, IoStatus* status, FolderListings* listings,
                                           ListedName* lastName, SeenHost* seen) {
    if (lastName) *lastName = {};
    if (seen) *seen = {};
    const std::string host = HostName(winPath);
    if (host == winPath) return ResolveSpelled(winPath, status, listings, lastName, seen);
    ListedName convertedName;
    std::optional<std::string> converted = ResolveSpelled(host, status, listings, &convertedName, nullptr);
    if (converted && Exists(*converted, seen)) return converted;
    IoStatus rawStatus = IoStatus::Ok;
    std::optional<std::string> raw = ResolveSpelled(winPath, &rawStatus, listings, nullptr, nullptr);
    if (raw && Exists(*raw, seen)) {
        if (status) *status = rawStatus;
        return raw;
    }
    if (lastName) *lastName = convertedName;
    return converted;
}

namespace {

std::optional<std::string> ResolveSpelled(const std::string& winPath, IoStatus* status, FolderListings* listings,
                                          ListedName* lastName, SeenHost* seen) {
    auto fail = [&](IoStatus s) -> std::optional<std::string> {
        if (status) *status = s;
        return std::nullopt;
    };
    if (status) *status = IoStatus::Ok;
    if (winPath.empty()) return fail(IoStatus::NotFound);
    WinPath parsed = ParseWinPath(winPath);
    if (!parsed.valid) return fail(IoStatus::NotFound);

    // The base folder and the components that lie below it.
    std::string base;
    std::vector<std::string> parts;
    if (parsed.drive) {
        base = WinePrefix() + "/dosdevices/" + std::string(1, parsed.drive) + ":";
        struct stat st{};
        if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(IoStatus::NotFound);
        parts = parsed.parts;
    } else if (parsed.rooted) {
        base = "/";
        parts = parsed.parts;
    } else {
        // Relative: against the current folder, with ".." able to climb out of it.
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return fail(IoStatus::Other);
        WinPath absolute = ParseWinPath(std::string(buf) + "/" + winPath);
        if (!absolute.valid) return fail(IoStatus::NotFound);
        base = "/";
        parts = absolute.parts;
    }

    // A path that exists as spelled needs no search: every folder on the way
    // was found under exactly its given name.
    std::string host = base;
    for (const std::string& part : parts) host = JoinHost(host, part);
    if (Exists(host, seen)) return host;
    const bool spelledMissing = errno == ENOENT;

    // Only the last name is missing as spelled (a file about to be created,
    // most often): one search in its folder. No name of any case there is
    // the spelled name's absence too.
    auto spelledName = [&] {
        if (seen && spelledMissing) seen->absent = true;
        return host;
    };
    if (!parts.empty()) {
        std::string parent = base;
        for (size_t i = 0; i + 1 < parts.size(); ++i) parent = JoinHost(parent, parts[i]);
        // A kept listing of the folder answers for the folder as well.
        if (listings && parts.size() > 1) {
            ListedName listed;
            auto found = FindNoCase(parent, parts.back(), listings, &listed);
            if (listed.listed) {
                if (lastName) *lastName = listed;
                return found ? JoinHost(parent, *found) : spelledName();
            }
        }
        if (parts.size() == 1 || Exists(parent)) {
            auto found = FindNoCase(parent, parts.back(), listings, lastName);
            return found ? JoinHost(parent, *found) : spelledName();
        }
    }

    host = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string next = JoinHost(host, parts[i]);
        if (Exists(next, i + 1 == parts.size() ? seen : nullptr)) {
            host = next;
            continue;
        }
        auto found = FindNoCase(host, parts[i], listings, i + 1 == parts.size() ? lastName : nullptr);
        if (found) {
            host = JoinHost(host, *found);
            continue;
        }
        if (i + 1 == parts.size()) {
            host = next;  // a new name keeps the spelling it was given
            break;
        }
        return fail(IoStatus::NotFound);
    }
    return host;
}

}  // namespace

}  // namespace platform::posix
