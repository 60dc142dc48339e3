// Replays a fuzz target's seed corpus (fuzz/corpus/<target>) through the
// target's own check, one seed at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "platform/Files.h"

namespace fuzzreplay {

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

// The same for a check that works with files: it gets a fresh work folder,
// which it must leave empty after each seed.
template <typename Check>
void ReplayInFolder(const std::string& target, Check check) {
    testsupport::TempDir work;
    ASSERT_FALSE(work.path().empty());
    Replay(target, [&](const uint8_t* data, size_t size) { return check(data, size, work.path()); });
}

}  // namespace fuzzreplay
