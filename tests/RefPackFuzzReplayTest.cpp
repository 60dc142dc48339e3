// The fuzz targets' seed corpora, replayed through the targets' own checks.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "fuzz/RefPackFuzzChecks.h"
#include "platform/Files.h"

namespace {

template <typename Check>
void Replay(const std::string& target, Check check) {
    const std::string folder = std::string(KARVEX_SOURCE) + "/fuzz/corpus/" + target;
    int seeds = 0;
    for (const auto& f : platform::FindFiles(folder + "/*")) {
        if (f.isDirectory) continue;
        std::string bytes = testsupport::ReadFileBytes(folder + "/" + f.name);
        ASSERT_NE(bytes, "<missing>") << f.name;
        EXPECT_EQ(check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << target << "/" << f.name;
        ++seeds;
    }
    EXPECT_GT(seeds, 0) << "no seeds in " << folder;
}

TEST(RefPackFuzzSeeds, DecodeCorpus) { Replay("fuzz_refpack_decode", refpackfuzz::FuzzDecode); }

TEST(RefPackFuzzSeeds, RoundtripCorpus) { Replay("fuzz_refpack_roundtrip", refpackfuzz::FuzzRoundtrip); }

}  // namespace
