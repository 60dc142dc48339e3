/*
 * Measures how fast platform::MatchMask matches one wildcard mask against one fixed path.
 */
#include <benchmark/benchmark.h>

#include "platform/Text.h"

static void BM_MatchMask(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::MatchMask("data/*/kit_*[0-9].fsh", "data/kits/home/kit_1234.fsh"));
    }
}
BENCHMARK(BM_MatchMask);
