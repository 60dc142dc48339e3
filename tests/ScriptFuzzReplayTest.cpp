// The script walk fuzz target's seed corpus, replayed through the target's
// own run and checks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "fuzz/ScriptFuzzChecks.h"
#include "platform/Files.h"

// Replays every regular file in the fuzz target's seed corpus folder through
// scriptfuzz::WalkInput, with one sandbox shared by all seeds, and expects an empty string back
// from each seed.
TEST(ScriptFuzzSeeds, WalkCorpus) {
    const std::string folder = std::string(KARVEX_SOURCE) + "/fuzz/corpus/fuzz_script_walk";
    std::vector<std::pair<std::string, std::string>> seeds;  // name, bytes
    for (const auto& f : platform::FindFiles(folder + "/*"))
        if (!f.isDirectory) seeds.emplace_back(f.name, testsupport::ReadFileBytes(folder + "/" + f.name));
    // An empty corpus would let the loop below pass without checking anything, so the test fails
    // here instead.
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << folder;
    scriptfuzz::TSandbox sandbox;
    ASSERT_TRUE(sandbox.Ok());
    for (const auto& [name, bytes] : seeds) {
        // A seed whose bytes read back as "<missing>" fails under its own name and is not walked.
        ASSERT_NE(bytes, "<missing>") << name;
        EXPECT_EQ(scriptfuzz::WalkInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << name;
    }
}
