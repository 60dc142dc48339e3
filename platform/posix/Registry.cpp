// The registry as Wine keeps it: the prefix's system.reg and user.reg, or
// Karvex's own files of the same format when there is no prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegText.h"
#include "platform/SafeWrite.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostPath.h"

namespace platform {

namespace {

struct Store {
    std::string file;    // host path of the .reg file
    bool prefix = false; // a real Wine prefix (a server may hold it)
    std::string prefixDir;
};

Store StoreFor(RegRoot root) {
    Store store;
    std::string prefix = posix::WinePrefix();
    struct stat st{};
    std::string name = root == RegRoot::LocalMachine ? "system.reg" : "user.reg";
    if (::stat((prefix + "/system.reg").c_str(), &st) == 0) {
        store.prefix = true;
        store.prefixDir = prefix;
        store.file = prefix + "/" + name;
        return store;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    store.file = base + "/karvex/" + name;
    return store;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    // Read into place, in the size the file has (a prefix's system.reg is
    // megabytes); a file that grows meanwhile is read to its end all the same.
    struct stat st{};
    size_t used = 0;
    out.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(used);
    return true;
}

std::u16string KeyPathUnits(const std::string& keyPath) {
    // Registry paths use "\" only; drop separators at both ends.
    std::string trimmed = keyPath;
    while (!trimmed.empty() && trimmed.front() == '\\') trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    return Cp1252ToUtf16(trimmed);
}

// HKLM\Software\X in a 64-bit prefix: the 32-bit view lives at Software\Wow6432Node\X.
std::u16string Wow64Path(const std::u16string& key) {
    size_t sep = key.find(u'\\');
    std::u16string first = key.substr(0, sep);
    std::u16string lower;
    for (char16_t c : first) lower += (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (lower != u"software") return {};
    std::u16string rest = sep == std::u16string::npos ? std::u16string() : key.substr(sep);
    std::u16string restLower;
    for (char16_t c : rest) restLower += (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (restLower.rfind(u"\\wow6432node", 0) == 0) return {};
    return first + u"\\Wow6432Node" + rest;
}

}  // namespace

namespace posix {

// True when a Wine server process holds the prefix: it keeps a write lock on
// byte 0 of the lock file in its server folder.
bool WineServerRunning(const std::string& prefixDir) {
    struct stat st{};
    if (::stat(prefixDir.c_str(), &st) != 0) return false;
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> dirs;
    dirs.push_back("/tmp/.wine-" + std::to_string(::getuid()) + "/" + leaf);
    std::string base;
    if (ReadWholeFile(prefixDir + "/wineserver", base)) {
        while (!base.empty() && (base.back() == '\n' || base.back() == '\0')) base.pop_back();
        if (!base.empty()) {
            if (base[0] != '/') {
                const char* tmp = std::getenv("TMPDIR");
                dirs.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/" + base + "/" + leaf);
                if (tmp && *tmp) dirs.push_back("/tmp/" + base + "/" + leaf);
            } else {
                dirs.push_back(base + "/" + leaf);
            }
        }
    }
    for (const auto& dir : dirs) {
        int fd = ::open((dir + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        if (held) return true;
    }
    return false;
}

}  // namespace posix

RegStatus RegReadString(RegRoot root, const std::string& keyPath, const std::string& name,
                        std::string& value) {
    RegistryReader reader;
    return reader.ReadString(root, keyPath, name, value);
}

namespace {

size_t Slot(RegRoot root) { return root == RegRoot::LocalMachine ? 0 : 1; }

// The look-up's key paths in the order they are tried: in a 64-bit prefix a
// key under HKLM\Software is looked for in the 32-bit view first.
std::vector<std::u16string> Candidates(RegRoot root, const std::string& arch, const std::string& keyPath) {
    std::u16string key = KeyPathUnits(keyPath);
    std::vector<std::u16string> candidates;
    if (root == RegRoot::LocalMachine && arch == "win64") {
        std::u16string wow = Wow64Path(key);
        if (!wow.empty()) candidates.push_back(wow);
    }
    candidates.push_back(key);
    return candidates;
}

}  // namespace

void RegistryReader::Expect(RegRoot root, const std::string& keyPath, const std::string& name) {
    auto& expected = expected_[Slot(root)];
    for (const auto& [key, value] : expected)
        if (key == keyPath && value == name) return;
    expected.emplace_back(keyPath, name);
}

RegStatus RegistryReader::ReadString(RegRoot root, const std::string& keyPath, const std::string& name,
                                     std::string& value) {
    value.clear();
    Expect(root, keyPath, name);
    Kept& kept = kept_[Slot(root)];
    const Store store = StoreFor(root);
    const Answer* answer = nullptr;
    struct stat now{};
    if (kept.valid && kept.path == store.file && ::stat(store.file.c_str(), &now) == 0 &&
        posix::StampOfStat(now) == kept.stamp)
        answer = kept.Find(keyPath, name);
    if (!answer) {
        kept = Kept{};
        kept.path = store.file;
        Pass(root, kept);
        answer = kept.Find(keyPath, name);
    }
    if (!answer || answer->status != RegStatus::Ok) return answer ? answer->status : RegStatus::NotFound;
    value = answer->value;
    return RegStatus::Ok;
}

void RegistryReader::Pass(RegRoot root, Kept& kept) {
    const auto& expected = expected_[Slot(root)];
    for (const auto& [keyPath, name] : expected) kept.answers.push_back({keyPath, name, RegStatus::NotFound, {}});
    const int fd = ::open(kept.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened{};
    const bool stated = ::fstat(fd, &opened) == 0;
    // The file goes through one buffer in parts cut before a section header:
    // a prefix's system.reg is megabytes, and fresh memory for all of it
    // costs more than the search. A part longer than the buffer widens it.
    std::string buffer(size_t{64} << 10, '\0');
    size_t used = 0, total = 0;
    bool first = true, end = false, failed = false;
    RegTextSearch search;
    std::vector<size_t> lookups;
    while (!end) {
        while (used < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                end = true;
                failed = n < 0;
                break;
            }
            used += static_cast<size_t>(n);
            total += static_cast<size_t>(n);
        }
        if (failed) break;
        const std::string_view text(buffer.data(), used);
        const size_t cut = end ? used : RegTextSearch::CutPoint(text);
        if (cut == 0 && !end) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        const std::string_view part = text.substr(0, cut);
        if (first) {
            // The part holds every line before the first section: the file's
            // header and its "#arch=" word.
            if (!RegTextHeaderOk(part)) break;
            const std::string arch = RegTextArch(part);
            for (const auto& [keyPath, name] : expected)
                lookups.push_back(search.Add(Candidates(root, arch, keyPath), Cp1252ToUtf16(name)));
        }
        search.Feed(part, first);
        first = false;
        std::memmove(buffer.data(), buffer.data() + cut, used - cut);
        used -= cut;
    }
    ::close(fd);
    if (failed || first) return;
    for (size_t i = 0; i < lookups.size(); ++i) {
        const RegTextValue found = search.Result(lookups[i]);
        Answer& answer = kept.answers[i];
        if (!found.found) continue;
        answer.status = found.kind == RegTextKind::Other ? RegStatus::NotText : RegStatus::Ok;
        if (answer.status == RegStatus::Ok) answer.value = Utf16ToCp1252(found.data);
    }
    // Answers from a file that changed while it was read are used once.
    kept.valid = stated && total == static_cast<uint64_t>(opened.st_size);
    kept.stamp = posix::StampOfStat(opened);
}

const RegistryReader::Answer* RegistryReader::Kept::Find(const std::string& keyPath, const std::string& name) const {
    for (const Answer& a : answers)
        if (a.keyPath == keyPath && a.name == name) return &a;
    return nullptr;
}

RegStatus RegWriteString(RegRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value) {
    Store store = StoreFor(root);
    if (store.prefix && posix::WineServerRunning(store.prefixDir)) return RegStatus::ServerRunning;

    // Work on the target of a link, so the link stays.
    std::string path = store.file;
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) path = real;

    std::string bytes;
    struct stat before{};
    bool existed = ::stat(path.c_str(), &before) == 0;
    if (existed) {
        if (!ReadWholeFile(path, bytes)) return RegStatus::Failed;
        if (!RegTextHeaderOk(bytes)) return RegStatus::Failed;  // not a file Wine would load
    } else {
        if (!store.prefix) {
            std::string dir = path.substr(0, path.find_last_of('/'));
            std::string parent = dir.substr(0, dir.find_last_of('/'));
            ::mkdir(parent.c_str(), 0700);
            ::mkdir(dir.c_str(), 0700);
        }
        bytes = root == RegRoot::LocalMachine
                    ? "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                    : "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n";
        if (store.prefix) {
            std::string system;
            if (ReadWholeFile(store.prefixDir + "/system.reg", system) && !RegTextArch(system).empty())
                bytes += "#arch=" + RegTextArch(system) + "\n";
        }
    }

    std::u16string key = KeyPathUnits(keyPath);
    if (key.empty()) return RegStatus::Failed;
    if (root == RegRoot::LocalMachine && RegTextArch(bytes) == "win64") {
        std::u16string wow = Wow64Path(key);
        if (!wow.empty()) key = wow;
    }
    std::string updated = RegTextSetString(bytes, key, Cp1252ToUtf16(name), Cp1252ToUtf16(value),
                                           static_cast<int64_t>(std::time(nullptr)));

    // The new file keeps the old one's permissions.
    ReplacementFile out(path);
    if (!out.IsOpen() || !out.Write(updated) || out.Seal() != IoStatus::Ok) return RegStatus::Failed;
    const mode_t mode = existed ? (before.st_mode & 07777) : 0644;
    if (::chmod(out.NewPath().c_str(), mode) != 0) return RegStatus::Failed;
    // Nothing may have touched the file meanwhile, and no server may have started.
    if (existed) {
        struct stat after{};
        if (::stat(path.c_str(), &after) != 0 || after.st_ino != before.st_ino || after.st_size != before.st_size ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
            return RegStatus::Failed;
    }
    if (store.prefix && posix::WineServerRunning(store.prefixDir)) return RegStatus::ServerRunning;
    if (out.Commit() != IoStatus::Ok) return RegStatus::Failed;
    const std::string dir = path.substr(0, path.find_last_of('/'));
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return RegStatus::Ok;
}

std::string RegistryPlace(RegRoot root) {
    const Store store = StoreFor(root);
    if (store.prefix) return "the registry of the Wine prefix " + store.prefixDir;
    return "Karvex's own registry file " + store.file + " (no Wine prefix at " + posix::WinePrefix() + ")";
}

}  // namespace platform
