// The seed corpora of the archive, plan, index and FSH fuzz targets, replayed
// through the targets' own checks.
#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "fuzz/BigFuzzChecks.h"
#include "fuzz/FatFuzzChecks.h"
#include "fuzz/FshFuzzChecks.h"
#include "fuzz/PlanFuzzChecks.h"

namespace {

TEST(BigFuzzSeeds, OpenCorpus) { fuzzreplay::ReplayInFolder("fuzz_big_open", bigfuzz::FuzzOpen); }

TEST(BigFuzzSeeds, RebuildCorpus) { fuzzreplay::ReplayInFolder("fuzz_big_rebuild", bigfuzz::FuzzRebuild); }

TEST(BigFuzzSeeds, PlanCorpus) { fuzzreplay::ReplayInFolder("fuzz_big_plan", planfuzz::CheckPlan); }

TEST(FatFuzzSeeds, RoundtripCorpus) { fuzzreplay::ReplayInFolder("fuzz_fat_roundtrip", fatfuzz::CheckRoundtrip); }

TEST(FshFuzzSeeds, HashCorpus) { fuzzreplay::ReplayInFolder("fuzz_fsh_hash", fshfuzz::FuzzHash); }

}  // namespace
