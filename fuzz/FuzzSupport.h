// What the fuzz targets of the file formats share with the tests that replay
// their seeds: the work files each check writes and reads back, the quiet
// log, and the work folder of a fuzz process.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

// Creates or replaces a work file with these bytes.
inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    return f.IsOpen() && (size == 0 || f.Write(data, size));
}
inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
    return WriteBytes(path, bytes.data(), bytes.size());
}

// The whole file; no value when it cannot be read.
inline std::optional<Bytes> ReadBytes(const std::string& path) {
    platform::File f = platform::File::Open(path, platform::File::Mode::Read);
    if (!f.IsOpen()) return std::nullopt;
    Bytes bytes(static_cast<size_t>(std::max<int64_t>(0, f.Length())));
    if (!bytes.empty() && !f.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// The names in a folder, files and folders, sorted by name.
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FoundFile& f : platform::FindFiles(platform::JoinWinPath(folder, "*")))
        names.push_back(f.name);
    return names;
}

// Why the work folder is not empty again after a check: the names left in it.
inline std::string LeftBehind(const std::string& folder) {
    std::string names;
    for (const std::string& name : Listing(folder)) names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? std::string() : "files left in the work folder: " + names;
}

// The input of a fuzz run with every RefPack header in it (0x10 0xFB) made
// to declare less than 256 KiB: larger sizes run the same code and only
// make every run allocate and clear megabytes, several times over where
// the same stream is decoded by the code under test and by the check.
inline Bytes LimitRefPackSizes(const uint8_t* data, size_t size) {
    Bytes input(data, data + size);
    for (size_t i = 0; i + 2 < input.size(); ++i)
        if (input[i] == 0x10 && input[i + 1] == 0xFB) input[i + 2] &= 0x03;
    return input;
}

// Keeps the log off the console while it lives: the checks feed damaged
// data on purpose, and every WARNING would be a line of output.
class QuietLog {
public:
    QuietLog() : was_(LogState().consoleOutput) { LogState().consoleOutput = false; }
    ~QuietLog() { LogState().consoleOutput = was_; }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    bool was_;
};

// The work folder of one fuzz process, made on first use and deleted with
// everything in it when the process ends. For the fuzz targets only: the
// tests give each check a temporary folder of their own.
inline const std::string& ProcessWorkFolder() {
    struct Folder {
        std::string path = platform::MakeTempDirectory("karvex-fuzz-");
        ~Folder() {
            if (!path.empty()) platform::DeleteTree(path);
        }
    };
    static Folder folder;
    if (folder.path.empty()) {
        std::fprintf(stderr, "cannot create a work folder for the fuzz target\n");
        std::abort();
    }
    return folder.path;
}

// Ends a fuzz run that found a failure: the message, then abort, which
// libFuzzer reports as a crash with the input kept.
inline int Report(const char* target, const std::string& failure) {
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", target, failure.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace fuzzsupport
