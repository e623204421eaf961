// The row-parallel loop on the threads of a run: how rows are split into
// blocks, which thread takes each block, and that the workers of one run are
// its own.

#include "engine/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// What one loop did: per block, its rows and the thread that took it.
struct Blocks {
    std::vector<int> first, end;
    std::vector<std::thread::id> thread;
    int calls = 0;
};

Blocks runLoop(const RunThreads& threads, int numRows)
{
    const int count = rowBlockCount(threads, numRows);
    Blocks blocks;
    blocks.first.assign(std::size_t(count), -1);
    blocks.end.assign(std::size_t(count), -1);
    blocks.thread.resize(std::size_t(count));
    std::mutex mutex;
    parallelRows(threads, numRows, [&](int first, int end, int block) {
        std::lock_guard<std::mutex> lock(mutex);
        ++blocks.calls;
        if (block < 0 || block >= count) return;
        blocks.first[std::size_t(block)] = first;
        blocks.end[std::size_t(block)] = end;
        blocks.thread[std::size_t(block)] = std::this_thread::get_id();
    });
    return blocks;
}

TEST(Parallel, RowsAreSplitIntoOneContiguousBlockPerThreadAndEachRowIsTakenOnce)
{
    struct Case {
        int rows;
        int threads;
        int blocks;
    };
    const Case cases[] = {
        {0, 3, 0},    // nothing to do
        {1, 3, 1},    // small grids stay on the calling thread
        {15, 3, 1},   // fewer than 16 rows
        {16, 9, 1},   // fewer than two rows a thread
        {16, 8, 8},   // two rows a thread
        {80, 1, 1},
        {80, 3, 3},   // 26, 27, 27 rows
        {1440, 4, 4},
        {1001, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows on " << c.threads << " threads");
        const RunThreads threads(c.threads);
        ASSERT_EQ(threads.count(), c.threads);
        ASSERT_EQ(rowBlockCount(threads, c.rows), c.blocks);
        const Blocks blocks = runLoop(threads, c.rows);
        EXPECT_EQ(blocks.calls, c.blocks);
        int next = 0;
        for (int b = 0; b < c.blocks; ++b) {
            EXPECT_EQ(blocks.first[std::size_t(b)], next) << "block " << b;
            EXPECT_EQ(blocks.end[std::size_t(b)], int((long long)c.rows * (b + 1) / c.blocks)) << "block " << b;
            next = blocks.end[std::size_t(b)];
        }
        EXPECT_EQ(next, c.rows);
        // The first block on the calling thread, every other on a worker of
        // its own.
        if (c.blocks > 0) {
            EXPECT_EQ(blocks.thread[0], std::this_thread::get_id());
            EXPECT_EQ(std::set<std::thread::id>(blocks.thread.begin(), blocks.thread.end()).size(),
                      std::size_t(c.blocks));
        }
    }
}

TEST(Parallel, ACountChangedBetweenLoopsSplitsTheNextLoopByTheNewCount)
{
    RunThreads threads(3);
    const int counts[] = {3, 2, 4, 4, 1, 3};
    for (int count : counts) {
        SCOPED_TRACE(count);
        threads.setCount(count);
        ASSERT_EQ(threads.count(), count);
        const Blocks blocks = runLoop(threads, 64);
        EXPECT_EQ(blocks.calls, count);
        ASSERT_EQ(blocks.end.size(), std::size_t(count));
        EXPECT_EQ(blocks.end.back(), 64);
        EXPECT_EQ(std::set<std::thread::id>(blocks.thread.begin(), blocks.thread.end()).size(), std::size_t(count));
    }
}

// Two runs, each on a thread of its own with its own RunThreads, make their
// loops at the same time: each loop covers its rows, and no worker of one
// run ever takes a block of the other.
TEST(Parallel, TwoRunsAtOnceHaveWorkersOfTheirOwn)
{
    constexpr int loops = 300;
    const int counts[2] = {3, 3};
    std::set<std::thread::id> workers[2];
    int wrongLoops[2] = {0, 0};
    std::vector<std::thread> runs;
    for (int r = 0; r < 2; ++r)
        runs.emplace_back([&, r] {
            const RunThreads threads(counts[r]);
            for (int loop = 0; loop < loops; ++loop) {
                const int rows = 48 + loop % 17;
                const Blocks blocks = runLoop(threads, rows);
                if (blocks.calls != counts[r] || blocks.end.back() != rows) ++wrongLoops[r];
                for (std::size_t b = 1; b < blocks.thread.size(); ++b) workers[r].insert(blocks.thread[b]);
            }
        });
    for (std::thread& run : runs) run.join();
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(wrongLoops[r], 0);
        // Each run's blocks 1 and 2 always went to its own two workers.
        EXPECT_EQ(workers[r].size(), std::size_t(counts[r] - 1));
    }
    for (const std::thread::id& worker : workers[0]) EXPECT_EQ(workers[1].count(worker), 0u);
}

// The default count: ORVANE_THREADS when it is a number of 1 or more, else
// the number of cores; a count below 1 takes it.
TEST(Parallel, TheDefaultCountComesFromOrvaneThreadsOrTheCores)
{
    const char* set = std::getenv("ORVANE_THREADS");
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    struct Case {
        const char* value; // nullptr: unset
        int count;
    };
    const Case cases[] = {{"5", 5}, {"1", 1}, {"0", cores}, {"-2", cores}, {"many", cores}, {nullptr, cores}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            ::setenv("ORVANE_THREADS", c.value, 1);
        else
            ::unsetenv("ORVANE_THREADS");
        EXPECT_EQ(defaultThreadCount(), c.count);
        EXPECT_EQ(RunThreads().count(), c.count);
        EXPECT_EQ(RunThreads(0).count(), c.count);
        EXPECT_EQ(RunThreads(-1).count(), c.count);
        RunThreads threads(2);
        threads.setCount(0);
        EXPECT_EQ(threads.count(), c.count);
        EXPECT_EQ(RunThreads(2).count(), 2) << "a count given is kept";
    }
    if (before)
        ::setenv("ORVANE_THREADS", before->c_str(), 1);
    else
        ::unsetenv("ORVANE_THREADS");
}

} // namespace
} // namespace orvane
