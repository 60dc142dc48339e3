// The fuzz targets' seed corpora, replayed through the targets' own checks.
#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "fuzz/RefPackFuzzChecks.h"

namespace {

TEST(RefPackFuzzSeeds, DecodeCorpus) { fuzzreplay::Replay("fuzz_refpack_decode", refpackfuzz::FuzzDecode); }

TEST(RefPackFuzzSeeds, RoundtripCorpus) { fuzzreplay::Replay("fuzz_refpack_roundtrip", refpackfuzz::FuzzRoundtrip); }

}  // namespace
