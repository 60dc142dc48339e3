// Extracting many small files into one folder: "-depackfs" of a game folder
// and "-depackbig" of one archive, run in this process through the same
// functions the command line calls, against two baselines on the same files:
// the platform's copy of the loose files, and the files written from memory
// through the platform.
//
// Fixture, made in a temporary folder for each file count: a game folder of
// 40 archives (the files split evenly), one archive holding all the files,
// and the files loose in a folder. Every file has 64 to 463 bytes; all of
// them land in one output folder under their flat names
// ("data!sceneassets!a<k>!file<i>.fsh").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "BenchGame.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/FolderListings.h"
#include "script/KVXscnvars.h"

namespace {

constexpr int kArchives = 40;
constexpr int kSlots = 99;
// 65,200 is the file count of a whole game; the smaller counts show how
// the time grows with the number of files in one folder.
constexpr int kCounts[] = {5000, 10000, 20000, 65200};

// File i of archive k, as SmallFilesArchive makes it.
std::string SmallFileData(int i) {
    std::string d(64 + (i * 37) % 400, static_cast<char>('a' + i % 26));
    if (i % 5 == 0) d.replace(0, 5, std::string("\x10\xFB\x00\x10\x00", 5));
    return d;
}

struct TFixture {
    int count;
    benchgame::TGameFolder game;
    std::string archive;  // all files in one archive
    std::string loose;    // all files loose, under their flat names
    std::string out;      // the folder every benchmark writes into
    std::vector<std::string> names;  // flat names
    std::vector<std::string> data;
    int64_t bytes = 0;
    bool ok = false;

    explicit TFixture(int files)
        : count(files),
          game("karvex-bench-extract-", kSlots, kArchives,
               [files](int k) { return benchgame::SmallFilesArchive(k, files / kArchives); }),
          archive(game.dir() + "/all.big"),
          loose(game.dir() + "/loose"),
          out(game.dir() + "/out") {
        if (!game.ok()) return;
        std::vector<std::string> entryNames;
        for (int k = 0; k < kArchives; ++k) {
            for (int i = 0; i < files / kArchives; ++i) {
                entryNames.push_back(benchgame::SmallFileName(k, i));
                std::string flat = entryNames.back();
                for (char& c : flat)
                    if (c == '/') c = '!';
                names.push_back(flat);
                data.push_back(SmallFileData(i));
                bytes += static_cast<int64_t>(data.back().size());
            }
        }
        // The loose files are written straight to the host folder, so that
        // making the fixture does not depend on the code being measured.
        std::error_code ec;
        std::filesystem::create_directory(loose, ec);
        if (ec) return;
        for (size_t n = 0; n < names.size(); ++n) {
            std::ofstream f(loose + "/" + names[n], std::ios::binary);
            f.write(data[n].data(), static_cast<std::streamsize>(data[n].size()));
            if (!f) return;
        }
        std::ofstream big(archive, std::ios::binary);
        const std::string bigBytes = benchgame::ArchiveBytes(entryNames, data);
        big.write(bigBytes.data(), static_cast<std::streamsize>(bigBytes.size()));
        ok = static_cast<bool>(big);
    }
};

// One fixture at a time: the benchmarks of one file count run one after the
// other, and the fixture of the previous count is deleted first.
TFixture& Fixture(int files) {
    static std::unique_ptr<TFixture> fixture;
    if (!fixture || fixture->count != files) {
        fixture.reset();
        fixture = std::make_unique<TFixture>(files);
    }
    return *fixture;
}

void EmptyFolder(const std::string& path) {
    platform::DeleteTree(path);
    platform::CreateDirectoryLevel(path);
}

int64_t FilesIn(const std::string& hostFolder) {
    std::error_code ec;
    int64_t n = 0;
    for (auto it = std::filesystem::directory_iterator(hostFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Runs body once per iteration into an empty output folder, and checks that
// the folder ends with every file.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
    TFixture& fx = Fixture(static_cast<int>(state.range(0)));
    if (!fx.ok) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    LogState().consoleOutput = false;
    benchgame::TWorkingFolder cwd(fx.game.dir());
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(fx.out);
        state.ResumeTiming();
        if (!body(fx)) {
            state.SkipWithError("the operation failed");
            return;
        }
    }
    if (FilesIn(fx.out) != fx.count) state.SkipWithError("the output folder does not hold every file");
    state.SetItemsProcessed(state.iterations() * fx.count);
    state.SetBytesProcessed(state.iterations() * fx.bytes);
    state.counters["files"] = fx.count;
}

// Runs a command-line operation as the program's front end does.
bool RunOperation(int (*operation)(const TVariableExpander&, const TArgs&), const std::vector<std::string>& args) {
    const TVariableList variables;
    const TVariableExpander vars(variables, "");
    try {
        return operation(vars, TArgs(args)) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void BM_DepackFs(benchmark::State& state) {
    Measure(state, [](TFixture& fx) { return RunOperation(RunDepackFs, {"-depackfs", fx.game.game(), fx.out}); });
}

void BM_DepackBig(benchmark::State& state) {
    Measure(state, [](TFixture& fx) { return RunOperation(RunDepackBig, {"-depackbig", fx.archive, fx.out}); });
}

// Baseline: the loose files copied one by one with the platform's copy.
void BM_CopyLooseFiles(benchmark::State& state) {
    Measure(state, [](TFixture& fx) {
        platform::FolderListings listings;
        for (const std::string& name : fx.names)
            if (platform::CopyFileReplace(fx.loose + "\\" + name, fx.out + "\\" + name, &listings) != platform::IoStatus::Ok)
                return false;
        return true;
    });
}

// Baseline: the files created and written from memory through the platform.
void BM_WriteFiles(benchmark::State& state) {
    Measure(state, [](TFixture& fx) {
        // As an operation that makes many files does: one listing of the folder.
        platform::FolderListings listings;
        for (size_t n = 0; n < fx.names.size(); ++n) {
            platform::File f = platform::File::Open(fx.out + "\\" + fx.names[n], platform::File::Mode::CreateTruncate,
                                                    nullptr, &listings);
            if (!f.IsOpen() || !f.Write(fx.data[n])) return false;
        }
        return true;
    });
}

// Registered count by count, so that each fixture is made once.
const bool kRegistered = [] {
    for (int count : kCounts) {
        for (auto [name, fn] : {std::pair{"BM_DepackFs", &BM_DepackFs}, std::pair{"BM_DepackBig", &BM_DepackBig},
                                std::pair{"BM_CopyLooseFiles", &BM_CopyLooseFiles},
                                std::pair{"BM_WriteFiles", &BM_WriteFiles}})
            benchmark::RegisterBenchmark(name, fn)->Arg(count)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
