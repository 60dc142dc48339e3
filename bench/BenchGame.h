// Generated game folders for the benchmarks: BIG archives in the layout the
// program writes, an index without entries that the engine then fills, and
// a scope that works in another current folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Karvexclass.h"
#include "index/fifaFATclass.h"
#include "log/Karvexlog.h"
#include "platform/Bytes.h"
#include "platform/Files.h"

namespace benchgame {

// One archive in the layout the program writes: data from the first
// multiple of 256 after the directory, every file at a multiple of 256.
inline std::string ArchiveBytes(const std::vector<std::string>& names, const std::vector<std::string>& data) {
    uint32_t header = 16;
    for (const std::string& n : names) header += 9 + static_cast<uint32_t>(n.size());
    uint32_t next = (header + 255) / 256 * 256;
    std::string dir, body(next - header, '\0');
    for (size_t i = 0; i < names.size(); ++i) {
        platform::AppendBE32(dir, next);
        platform::AppendBE32(dir, static_cast<uint32_t>(data[i].size()));
        dir += names[i];
        dir += '\0';
        body += data[i];
        next += static_cast<uint32_t>(data[i].size());
        if (i + 1 < names.size() && next % 256) {
            body.append(256 - next % 256, '\0');
            next = (next + 255) / 256 * 256;
        }
    }
    std::string out = "BIGF";
    platform::AppendLE32(out, 16 + static_cast<uint32_t>(dir.size() + body.size()));
    platform::AppendBE32(out, static_cast<uint32_t>(names.size()));
    platform::AppendBE32(out, header);
    return out + dir + body;
}

// The name of file i of archive number: "data/sceneassets/a<number>/file<i>.fsh".
inline std::string SmallFileName(int number, int i) {
    return "data/sceneassets/a" + std::to_string(number) + "/file" + std::to_string(i) + ".fsh";
}

// Archive number of count small files (64 to 463 bytes; every fifth starts
// with a RefPack header).
inline std::string SmallFilesArchive(int number, int count) {
    std::vector<std::string> names, data;
    for (int i = 0; i < count; ++i) {
        names.push_back(SmallFileName(number, i));
        std::string d(64 + (i * 37) % 400, static_cast<char>('a' + i % 26));
        if (i % 5 == 0) d.replace(0, 5, std::string("\x10\xFB\x00\x10\x00", 5));
        data.push_back(d);
    }
    return ArchiveBytes(names, data);
}

// An index listing the archive names zdata_00.big, zdata_01.big, ... in
// `slots` name slots, without entries. CreateEmptyFat writes the same with
// 99 slots.
inline std::string EmptyIndexBytes(int slots) {
    std::string out = "BFAT";
    platform::AppendLE32(out, 0);
    platform::AppendLE32(out, static_cast<uint32_t>(slots));
    for (int k = 0; k < slots; ++k) {
        std::string name = FatBigName(k);
        name.resize(16, '\0');
        out += name;
    }
    platform::AppendLE32(out, 0xFFFFFFFF);
    platform::AppendLE32(out, 20);
    platform::AppendLE32(out, 0);
    platform::AppendLE32(out, 0xFFFFFFFF);
    return out;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    return f.IsOpen() && f.Write(bytes);
}

// A game folder in a new temporary folder (dir()\game): fifa.fat with
// `slots` archive names, archives 0 to archives - 1 as make(k) gives them,
// the index filled by the engine, and a .bh file for every archive when
// withBh. Everything is deleted with the object. The log is silenced.
class TGameFolder {
public:
    TGameFolder(const std::string& prefix, int slots, int archives, const std::function<std::string(int)>& make,
                bool withBh = false)
        : dir_(platform::MakeTempDirectory(prefix)), game_(dir_ + "\\game") {
        LogState().consoleOutput = false;
        ok_ = !dir_.empty() && platform::CreateDirectoryLevel(game_) == platform::IoStatus::Ok &&
              WriteBytes(Path("fifa.fat"), EmptyIndexBytes(slots));
        for (int k = 0; ok_ && k < archives; ++k) ok_ = WriteBytes(Path(FatBigName(k)), make(k));
        if (!ok_) return;
        const int warnings = LogState().messageCounts[lvWarning];
        TKVX engine(game_);
        const bool fatWritten = engine.RebuildFat() == Outcome::Ok;
        const bool bhWritten = !withBh || engine.CreateBhFiles() == Outcome::Ok;
        ok_ = fatWritten && bhWritten && LogState().messageCounts[lvWarning] == warnings;
    }
    ~TGameFolder() {
        if (!dir_.empty()) platform::DeleteTree(dir_);
    }
    TGameFolder(const TGameFolder&) = delete;
    TGameFolder& operator=(const TGameFolder&) = delete;

    // False when a file could not be written or the engine warned.
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }
    const std::string& game() const { return game_; }
    // A file of the game folder.
    std::string Path(const std::string& name) const { return game_ + "\\" + name; }

private:
    std::string dir_, game_;
    bool ok_ = false;
};

// The current folder changed to dir for the life of the object: the engine
// makes its work folder "~~tmp" in the current folder.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::error_code ec;
        std::filesystem::current_path(dir, ec);
        ok_ = !ec;
    }
    ~TWorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path old_;
    bool ok_ = false;
};

}  // namespace benchgame
