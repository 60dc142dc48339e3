// Work spread over the machine's processors.
#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace platform
