// Work spread over the machine's processors.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace platform {

// How many threads the machine runs at once (at least 1).
unsigned ProcessorCount();

// Runs work(k) for every k below count on up to `threads` threads, and
// done(k) on the calling thread in the order of k, each as soon as work(k)
// and every done before it have finished. work must not touch what another
// work or done touches. With one thread, or one item, both run on the
// calling thread, one item after the other. An exception thrown by a work
// is thrown again by its done's turn, once the other threads have stopped;
// the works not yet begun are then not run.
void ForEachInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                    const std::function<void(size_t)>& done);

// Runs first on the calling thread and, at the same time, second on another
// thread; returns when both have ended. On a machine of one processor, or
// when no thread can be started, first runs, then second. An exception of
// either is thrown again once both have ended (first's when both threw).
void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second);

// A count that one thread raises as its work goes on and another waits on:
// how much of a result is ready for the other to take.
class RisingCount {
public:
    // Sets the count to n when that is more than it is, and wakes the waiter.
    void Raise(size_t n);
    // No more raises: the waiter is woken and waits no more.
    void Finish();
    // Waits until the count is above seen or the count is finished; returns
    // the count, and in *finished whether it is finished.
    size_t WaitAbove(size_t seen, bool* finished);

private:
    std::mutex mutex_;
    std::condition_variable raised_;
    size_t count_ = 0;
    bool finished_ = false;
};

}  // namespace platform
