/*
 * Compares looking up every name of a FAT index through TfifaFAT::FindEntry against a linear scan
 * of the index's entries by both hash halves. Names makes n distinct paths, and IndexOf turns them
 * into entries whose fileIndex is their position. The find benchmark rebuilds the index each
 * iteration with the timer paused, while the scan builds it once before its loop.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "index/fifaFATclass.h"

namespace {

std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("data/sceneassets/file" + std::to_string(i) + ".fsh");
    return names;
}

TfifaFAT IndexOf(const std::vector<std::string>& names) {
    TfifaFAT fat;
    for (size_t i = 0; i < names.size(); ++i) {
        TFatEntry e;
        e.hashLow = FatHashLow(names[i]);
        e.hashHigh = FatHashHigh(names[i]);
        e.fileIndex = static_cast<uint32_t>(i);
        // Entries are spread over 99 archive slots by position, so entry 150 lands in slot 51.
        fat.AddEntry(static_cast<uint8_t>(i % 99), e);
    }
    return fat;
}

}  // namespace

// Every name of an index of state.range(0) entries looked up once, the
// lookup table built inside the timing.
static void BM_FatFindEveryName(benchmark::State& state) {
    const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TfifaFAT fat = IndexOf(names);
        state.ResumeTiming();
        int64_t sum = 0;
        // Summing the results and passing the sum to DoNotOptimize keeps the lookups from being
        // dropped as unused.
        for (const std::string& name : names) sum += fat.FindEntry(name);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FatFindEveryName)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same lookups as a scan from the first entry, for comparison.
static void BM_FatScanEveryName(benchmark::State& state) {
    const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
    TfifaFAT fat = IndexOf(names);
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& name : names) {
            const uint32_t low = FatHashLow(name), high = FatHashHigh(name);
            // The scan stops at the first match, so name i costs about i+1 compares: roughly n*n/2
            // per iteration, 1.25 billion for 50,000 names.
            for (size_t i = 0; i < fat.entries.size(); ++i)
                if (fat.entries[i].hashLow == low && fat.entries[i].hashHigh == high) {
                    sum += static_cast<int64_t>(i);
                    break;
                }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FatScanEveryName)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);
