#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

// The number of threads a run works with when it names none:
// ORVANE_THREADS from the environment when it is a number of 1 or more,
// else the number of cores. Read again at every call.
int defaultThreadCount();

// The threads of one run: their number, which the engine's row-parallel
// loops (engine/Parallel.h) and the decoding of GeoTIFF blocks use, and the
// workers that take the row blocks beside the thread that runs the loop.
// Each run holds its own (RunResources::threads), so two runs never share
// or wait for each other's workers. The workers are started on first use,
// kept while the count stays, and stopped with the object or when the count
// changes. Results never depend on the count.
class RunThreads {
public:
    // The default count (defaultThreadCount).
    RunThreads();
    // count threads; below 1: the default count.
    explicit RunThreads(int count);
    ~RunThreads();
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

    int count() const { return count_; }
    // Sets the count (below 1: the default count); stops the workers when it
    // changes. Not while a loop runs on them.
    void setCount(int count);

    // Runs job(block) for blocks 0 .. blocks-1, block 0 on the calling
    // thread and the others on the workers, and waits for all of them.
    // blocks must lie in 1 .. count(); job must not throw. Calls from
    // several threads take turns.
    void run(int blocks, const std::function<void(int block)>& job) const;

private:
    class Pool;
    int count_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Pool> pool_;
};

} // namespace orvane
