// A whole game file system: 99 archives of 500 small files each (49,500
// index entries). "-fix" (mount, index and .bh rewrite) and "-l" / "-ld"
// (mount and list), against the baseline of reading every archive's
// directory alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "big/fifaBIGclass.h"
#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "index/fifaFATclass.h"
#include "platform/Process.h"

namespace {

constexpr int kArchives = 99;
constexpr int kFilesPerArchive = 500;

// The generated game folder, made once per run and deleted at its end. A
// first rebuild fills the index, so that "-ld" compares against a complete one.
const benchgame::TGameFolder& Folder() {
    static const benchgame::TGameFolder folder("karvex-bench-fs-", kArchives, kArchives,
                                               [](int k) { return benchgame::SmallFilesArchive(k, kFilesPerArchive); });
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
            if (archive.Open() != TBigOpen::Ok) {
                state.SkipWithError(("cannot open " + FatBigName(k)).c_str());
                return;
            }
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
        if (engine.RebuildFat() != Outcome::Ok || engine.CreateBhFiles() != Outcome::Ok) {
            state.SkipWithError("the fix could not write everything");
            return;
        }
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
