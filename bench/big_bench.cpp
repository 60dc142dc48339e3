// Extracting a whole BIG archive and rebuilding it from its unpacked folder,
// against the platform's file copy of the same bytes.
//
// Fixture, made once in a temporary folder: 2,000 files of mixed sizes
// (most of a few KiB, some of hundreds of KiB, a few of several MiB), about
// 200 MB in all, as an unpacked folder with its "~list", and the archive
// built from it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

namespace {

constexpr int kFiles = 2000;
constexpr int64_t kTotal = 200 * 1000 * 1000;

struct TFixture {
    std::string root;        // the temporary folder
    std::string unpacked;    // root\unpacked: the loose files and "~list"
    std::string archive;     // root\fixture.big
    std::vector<std::string> names;  // file names in the folder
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
        std::string list;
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
            list += name + "\r\n";
            bytes += f.Length();
        }
        platform::File l = platform::File::Open(unpacked + "/~list", platform::File::Mode::CreateTruncate);
        l.Write(list);
        l.Close();
        TfifaBIG big(archive);
        // A failed build shows as the benchmarks' own errors: the archive does not open.
        (void)big.CreateEmpty();
        (void)big.BuildFromList(unpacked + "/*.*");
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

// Every entry of the archive into a folder, with its "~list".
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
        if (big.ExtractAll(out, true, false) != Outcome::Ok) state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// The archive rebuilt from the unpacked folder (new file beside, renamed into place).
void BM_BigRebuild(benchmark::State& state) {
    TFixture& fx = Fixture();
    for (auto _ : state) {
        TfifaBIG big(fx.archive);
        if (big.Open() != TBigOpen::Ok) {
            state.SkipWithError("cannot open the archive");
            break;
        }
        if (big.BuildFromList(fx.unpacked + "/*.*") != Outcome::Ok) state.SkipWithError("rebuild failed");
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
BENCHMARK(BM_BigRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
