#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/Karvexlog.h"
#include "platform/Parallel.h"

namespace {

// Some work whose length depends on k, so that later items finish first.
uint64_t Churn(size_t k) {
    uint64_t x = k + 1;
    for (size_t i = 0; i < (40 - k % 40) * 20000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

}  // namespace

// done runs on the calling thread in the items' order, each after its work,
// however the works overtake each other; every thread count gives the same.
TEST(Parallel, DoneFollowsTheItemsOrder) {
    for (unsigned threads : {1u, 2u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        const size_t count = 60;
        std::vector<uint64_t> results(count);
        std::vector<std::atomic<bool>> worked(count);
        std::vector<size_t> order;
        platform::ForEachInOrder(
            count, threads,
            [&](size_t k) {
                results[k] = Churn(k);
                worked[k] = true;
            },
            [&](size_t k) {
                EXPECT_TRUE(worked[k]);
                EXPECT_EQ(results[k], Churn(k));
                order.push_back(k);
            });
        ASSERT_EQ(order.size(), count);
        for (size_t k = 0; k < count; ++k) EXPECT_EQ(order[k], k);
    }
}

// A work that throws: the items before it are done, its exception comes
// out of the call, and no later item is done.
TEST(Parallel, AFailedWorkEndsTheRunAtItsTurn) {
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        std::vector<size_t> order;
        EXPECT_THROW(platform::ForEachInOrder(
                         20, threads,
                         [](size_t k) {
                             if (k == 7) throw std::runtime_error("work 7");
                             Churn(k);
                         },
                         [&](size_t k) { order.push_back(k); }),
                     std::runtime_error);
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
    }
}

// Messages logged on a thread under a hold are kept back, not counted, and
// given out in their order when released on the log's thread.
TEST(Parallel, HeldMessagesAreLoggedWhenReleased) {
    const auto counts = LogState().messageCounts;
    const int warnings = counts[lvWarning];
    const bool console = LogState().consoleOutput;
    LogState().consoleOutput = false;
    std::vector<std::vector<TError>> held(8);
    platform::ForEachInOrder(
        held.size(), 4,
        [&](size_t k) {
            TLogHold hold;
            LogMessage(lvWarning, "first of " + std::to_string(k));
            LogMessage(lvNote, "second of " + std::to_string(k));
            held[k] = hold.Take();
        },
        [&](size_t k) {
            ASSERT_EQ(held[k].size(), 2u);
            EXPECT_EQ(held[k][0].level, lvWarning);
            EXPECT_EQ(held[k][0].text, "first of " + std::to_string(k));
            EXPECT_EQ(held[k][1].text, "second of " + std::to_string(k));
        });
    EXPECT_EQ(LogState().messageCounts[lvWarning], warnings) << "held messages are not counted";
    for (const auto& messages : held) LogHeldMessages(messages);
    EXPECT_EQ(LogState().messageCounts[lvWarning], warnings + 8);
    LogState().messageCounts = counts;
    LogState().consoleOutput = console;
}

// A count raised on one thread while the other takes what it says is ready:
// the taker sees every raise in its order, never a count that goes down, and
// the finish ends its wait; an exception of either side comes out once both
// have ended.
TEST(Parallel, ASideThreadTakesWhatTheCountSaysIsReady) {
    constexpr size_t kItems = 20000;
    std::vector<size_t> made(kItems, 0);
    platform::RisingCount ready;
    size_t taken = 0;
    bool inOrder = true;
    platform::RunSideBySide(
        [&] {
            for (size_t k = 0; k < kItems; ++k) {
                made[k] = k + 1;
                if (k % 97 == 0 || k + 1 == kItems) ready.Raise(k + 1);
            }
            ready.Raise(5);  // lower than the count: no change
            ready.Finish();
        },
        [&] {
            for (bool finished = false; !finished;) {
                const size_t n = ready.WaitAbove(taken, &finished);
                if (n < taken) inOrder = false;
                for (size_t k = taken; k < n; ++k)
                    if (made[k] != k + 1) inOrder = false;
                taken = std::max(taken, n);
            }
        });
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(taken, kItems);

    bool secondRan = false;
    EXPECT_THROW(platform::RunSideBySide([] { throw std::runtime_error("first"); }, [&] { secondRan = true; }),
                 std::runtime_error);
    EXPECT_TRUE(secondRan);
    EXPECT_THROW(platform::RunSideBySide([] {}, [] { throw std::logic_error("second"); }), std::logic_error);
}
