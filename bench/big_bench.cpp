// Extracting a whole BIG archive and rebuilding it, from loose files and
// through the plan of a run's tasks, against the platform's file copy of
// the same bytes.
//
// Fixture, made once in a temporary folder: 2,000 files of mixed sizes
// (most of a few KiB, some of hundreds of KiB, a few of several MiB), about
// 200 MB in all, as loose files, and the archive built from them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "engine/KVXunpacked.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

namespace {

constexpr int kFiles = 2000;
constexpr int64_t kTotal = 200 * 1000 * 1000;

struct TFixture {
    std::string root;        // the temporary folder
    std::string unpacked;    // root\unpacked: the loose files
    std::string archive;     // root\fixture.big
    std::vector<std::string> names;  // file names in the folder
    std::vector<TBuildItem> items;   // the loose files as entries, in archive order
    int64_t bytes = 0;

    TFixture() {
        LogState().consoleOutput = false;  // no warnings in the timings
        root = platform::MakeTempDirectory("karvex-bench-");
        unpacked = root + "/unpacked";
        archive = root + "/fixture.big";
        platform::CreateDirectoryLevel(unpacked);

        // Sizes: a skewed mix, scaled to the total.
        std::vector<int64_t> sizes;
        uint64_t x = 88172645463325252ull;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        int64_t raw = 0;
        for (int i = 0; i < kFiles; ++i) {
            uint64_t r = next() % 100;
            int64_t s = r < 70   ? 1000 + int64_t(next() % 30000)        // small
                        : r < 97 ? 50000 + int64_t(next() % 400000)     // medium
                                 : 1000000 + int64_t(next() % 6000000);  // large
            sizes.push_back(s);
            raw += s;
        }
        std::vector<char> block(1 << 20);
        for (char& c : block) c = static_cast<char>(next());
        for (int i = 0; i < kFiles; ++i) {
            int64_t size = sizes[static_cast<size_t>(i)] * kTotal / raw;
            std::string name = "data!sceneassets!file" + std::to_string(i) + ".fsh";
            platform::File f = platform::File::Open(unpacked + "/" + name, platform::File::Mode::CreateTruncate);
            // Each file starts at another place of the random block.
            const size_t shift = static_cast<size_t>(i * 4099) % 4096;
            const int64_t chunk = static_cast<int64_t>(block.size() - 4096);
            for (int64_t done = 0; done < size;) {
                size_t n = static_cast<size_t>(std::min(size - done, chunk));
                f.Write(block.data() + shift, n);
                done += static_cast<int64_t>(n);
            }
            names.push_back(name);
            items.push_back({"data/sceneassets/file" + std::to_string(i) + ".fsh", -1, unpacked + "/" + name,
                             f.Length()});
            bytes += f.Length();
        }
        TfifaBIG big(archive);
        // A failed build shows as the benchmarks' own errors: the archive does not open.
        (void)big.CreateEmpty();
        (void)big.BuildFrom(items);
    }
    ~TFixture() {
        if (!root.empty()) platform::DeleteTree(root);
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void FreshFolder(const std::string& path) {
    platform::DeleteTree(path);
    platform::CreateDirectoryLevel(path);
}

// Every entry of the archive into a folder (depacking).
void BM_BigExtractAll(benchmark::State& state) {
    TFixture& fx = Fixture();
    const std::string out = fx.root + "/extracted";
    for (auto _ : state) {
        state.PauseTiming();
        FreshFolder(out);
        state.ResumeTiming();
        TfifaBIG big(fx.archive);
        if (big.Open() != TBigOpen::Ok) {
            state.SkipWithError("cannot open the archive");
            break;
        }
        if (big.ExtractAll(out, false) != Outcome::Ok) state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// The archive rebuilt from the loose files (new file beside, renamed into place).
void BM_BigRebuildFromFiles(benchmark::State& state) {
    TFixture& fx = Fixture();
    for (auto _ : state) {
        TfifaBIG big(fx.archive);
        if (big.Open() != TBigOpen::Ok) {
            state.SkipWithError("cannot open the archive");
            break;
        }
        if (big.BuildFrom(fx.items) != Outcome::Ok) state.SkipWithError("rebuild failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// A mod install's rebuild: the plan of one archive's tasks (every tenth
// entry replaced by its loose file, twenty deleted and added again from
// theirs, so that the archive keeps its entries and size), then the
// archive built from the plan, mostly stored data copied as it lies.
void BM_BigPlanRebuild(benchmark::State& state) {
    TFixture& fx = Fixture();
    for (auto _ : state) {
        TfifaBIG big(fx.archive);
        if (big.Open() != TBigOpen::Ok) {
            state.SkipWithError("cannot open the archive");
            break;
        }
        TUnpackedBig plan(big);
        for (size_t i = 0; i < fx.items.size(); i += 10) plan.Replace(fx.items[i].name, fx.items[i].path);
        for (size_t i = 5; i < fx.items.size(); i += fx.items.size() / 20) {
            plan.Delete(fx.items[i].name);
            plan.Add(fx.items[i].name, fx.items[i].path);
        }
        if (big.BuildFrom(plan.Items()) != Outcome::Ok) state.SkipWithError("rebuild failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// Baseline: the same loose files copied one by one into a folder.
void BM_CopyFilesBaseline(benchmark::State& state) {
    TFixture& fx = Fixture();
    const std::string out = fx.root + "/copied";
    for (auto _ : state) {
        state.PauseTiming();
        FreshFolder(out);
        state.ResumeTiming();
        for (const std::string& name : fx.names)
            if (platform::CopyFileReplace(fx.unpacked + "/" + name, out + "/" + name) != platform::IoStatus::Ok)
                state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// Baseline: the archive copied as one file.
void BM_CopyArchiveBaseline(benchmark::State& state) {
    TFixture& fx = Fixture();
    const std::string out = fx.root + "/copy.big";
    for (auto _ : state) {
        if (platform::CopyFileReplace(fx.archive, out) != platform::IoStatus::Ok) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

}  // namespace

BENCHMARK(BM_CopyFilesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BigExtractAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CopyArchiveBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BigRebuildFromFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BigPlanRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
