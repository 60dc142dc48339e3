// A whole game file system: 99 archives of 500 small files each (49,500
// index entries). "-fix" (mount, index and .bh rewrite) and "-l" / "-ld"
// (mount and list), against the baseline of reading every archive's
// directory alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "index/fifaFATclass.h"
#include "platform/Bytes.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

constexpr int kArchives = 99;
constexpr int kFilesPerArchive = 500;

// One archive in the layout the program writes: data from the first
// multiple of 256 after the directory, every file at a multiple of 256.
std::string ArchiveBytes(int number) {
    std::vector<std::string> names, data;
    for (int i = 0; i < kFilesPerArchive; ++i) {
        names.push_back("data/sceneassets/a" + std::to_string(number) + "/file" + std::to_string(i) + ".fsh");
        std::string d(64 + (i * 37) % 400, static_cast<char>('a' + i % 26));
        if (i % 5 == 0) d.replace(0, 5, std::string("\x10\xFB\x00\x10\x00", 5));  // a RefPack header
        data.push_back(d);
    }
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

// The generated game folder, made once per run and deleted at its end.
class TGameFolder {
public:
    TGameFolder() : dir_(platform::MakeTempDirectory("karvex-bench-fs-")), game_(dir_ + "\\game") {
        LogState().consoleOutput = false;
        platform::CreateDirectoryLevel(game_);
        CreateEmptyFat(game_ + "\\fifa.fat");
        for (int k = 0; k < kArchives; ++k) {
            platform::File f = platform::File::Open(game_ + "\\" + FatBigName(k), platform::File::Mode::CreateTruncate);
            f.Write(ArchiveBytes(k));
        }
        // A first rebuild, so that "-ld" compares against a complete index.
        TKVX engine(game_);
        engine.RebuildFat();
    }
    ~TGameFolder() {
        if (!dir_.empty()) platform::DeleteTree(dir_);
    }
    const std::string& dir() const { return dir_; }
    const std::string& game() const { return game_; }

private:
    std::string dir_, game_;
};

const TGameFolder& Folder() {
    static const TGameFolder folder;
    return folder;
}

const std::string& GameFolder() { return Folder().game(); }

}  // namespace

// Baseline: every archive opened and its directory read, nothing else.
static void BM_FsReadDirectoriesOnly(benchmark::State& state) {
    const std::string& game = GameFolder();
    int64_t files = 0;
    for (auto _ : state) {
        files = 0;
        for (int k = 0; k < kArchives; ++k) {
            TfifaBIG archive(game + "\\" + FatBigName(k));
            archive.Open();
            files += archive.FileCount();
        }
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_FsReadDirectoriesOnly)->Unit(benchmark::kMillisecond);

// "-fix": mount, new fifa.fat, new .bh files.
static void BM_FsFix(benchmark::State& state) {
    const std::string& game = GameFolder();
    LogState().consoleOutput = false;
    for (auto _ : state) {
        TKVX engine(game);
        engine.RebuildFat();
        engine.CreateBhFiles();
    }
}
BENCHMARK(BM_FsFix)->Unit(benchmark::kMillisecond);

// "-l" (every file) and "-ld" (every file looked up in the index and
// compared, only the differing ones listed): mount and list.
static void BM_FsList(benchmark::State& state, bool all) {
    const std::string& game = GameFolder();
    LogState().consoleOutput = false;
    size_t lines = 0;
    for (auto _ : state) {
        TKVX engine(game);
        lines = engine.GetFileList(all).size();
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK_CAPTURE(BM_FsList, All, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FsList, Differing, false)->Unit(benchmark::kMillisecond);

// The real program, process start and log file included.
static void BM_FsProgram(benchmark::State& state, std::vector<std::string> args) {
    const std::string& cwd = Folder().dir();
    for (auto _ : state) {
        platform::ProcessResult r = platform::RunProcess(KARVEX_EXE, args, cwd);
        if (!r.started || r.exitCode != 0) state.SkipWithError("karvex failed");
    }
}
BENCHMARK_CAPTURE(BM_FsProgram, fix, std::vector<std::string>{"-fix", "game"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FsProgram, list_into_file, std::vector<std::string>{"-l", "game", "names.txt"})
    ->Unit(benchmark::kMillisecond);
// Process start and mounting of one archive, for comparison.
BENCHMARK_CAPTURE(BM_FsProgram, list_one_archive, std::vector<std::string>{"-l", "game\\zdata_00.big", "one.txt"})
    ->Unit(benchmark::kMillisecond);
