/*
 * Spreads work over threads. ForEachInOrder hands item indices to a pool through an atomic counter
 * and passes each finished item to the calling thread in index order. RunSideBySide runs two calls
 * at once, and RisingCount lets one thread publish to a waiting thread how far a result has grown.
 * Exceptions are caught on the worker threads, stored, and thrown again on the calling thread once
 * those threads are joined.
 */
#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

void ForEachInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                    const std::function<void(size_t)>& done) {
    // For example, 3 threads and 10 items give 3 workers, while 4 threads and 1 item give 1, so
    // everything runs inline.
    const size_t workers = std::min<size_t>(threads, count);
    if (workers <= 1) {
        for (size_t k = 0; k < count; ++k) {
            work(k);
            done(k);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count, 0);
    std::vector<std::exception_ptr> failures(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto run = [&] {
        for (;;) {
            // fetch_add hands out each index exactly once; a worker ends on an index at or past
            // count, or once stop is set.
            const size_t k = next.fetch_add(1);
            if (k >= count || stop) return;
            std::exception_ptr failure;
            try {
                work(k);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Both are written under the mutex, so the waiting loop never sees the ready flag
                // without its failure.
                failures[k] = failure;
                ready[k] = 1;
            }
            finished.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (size_t t = 0; t < workers; ++t) pool.emplace_back(run);
    std::exception_ptr failure;
    for (size_t k = 0; k < count && !failure; ++k) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits on item k only, so the done calls stay in index order even when later items
            // finish first.
            finished.wait(lock, [&] { return ready[k] != 0; });
            failure = failures[k];
        }
        if (failure) break;
        try {
            done(k);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Works not yet begun are not run; the running ones finish.
        stop = true;
        // Clearing the jthreads joins them, so running works end before the rethrow and before the
        // locals they capture go away.
        pool.clear();
        std::rethrow_exception(failure);
    }
}

void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second) {
    if (ProcessorCount() < 2) {
        first();
        second();
        return;
    }
    std::exception_ptr secondFailure;
    std::jthread side;
    try {
        side = std::jthread([&] {
            try {
                second();
            } catch (...) {
                secondFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread could be started, so both run in turn on the calling thread.
        first();
        second();
        return;
    }
    std::exception_ptr firstFailure;
    try {
        first();
    } catch (...) {
        firstFailure = std::current_exception();
    }
    // Joined before any rethrow, so second never outlives the locals it captured.
    side.join();
    if (firstFailure) std::rethrow_exception(firstFailure);
    if (secondFailure) std::rethrow_exception(secondFailure);
}

void RisingCount::Raise(size_t n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An n no larger than the count changes nothing and wakes nobody, so the count never
        // falls.
        if (n <= count_) return;
        count_ = n;
    }
    raised_.notify_all();
}

void RisingCount::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    raised_.notify_all();
}

size_t RisingCount::WaitAbove(size_t seen, bool* finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate rides out spurious wakeups, and a Finish made before the call returns at once.
    raised_.wait(lock, [&] { return count_ > seen || finished_; });
    *finished = finished_;
    return count_;
}

}  // namespace platform
