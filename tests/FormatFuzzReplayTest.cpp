// The seed corpora of the archive, index and FSH fuzz targets, replayed
// through the targets' own checks.
#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "fuzz/BigFuzzChecks.h"
#include "fuzz/FatFuzzChecks.h"
#include "fuzz/FshFuzzChecks.h"

namespace {

TEST(BigFuzzSeeds, OpenCorpus) { fuzzreplay::ReplayInFolder("fuzz_big_open", bigfuzz::FuzzOpen); }

TEST(BigFuzzSeeds, RebuildCorpus) { fuzzreplay::ReplayInFolder("fuzz_big_rebuild", bigfuzz::FuzzRebuild); }

TEST(FatFuzzSeeds, RoundtripCorpus) { fuzzreplay::ReplayInFolder("fuzz_fat_roundtrip", fatfuzz::CheckRoundtrip); }

TEST(FshFuzzSeeds, HashCorpus) { fuzzreplay::ReplayInFolder("fuzz_fsh_hash", fshfuzz::FuzzHash); }

}  // namespace
