#pragma once

#include "engine/Parallel.h"

namespace orvane::test {

// Sets the number of threads of the engine for the life of the object and
// then restores the count that was in effect, also when a test leaves early
// through a failed ASSERT, so that no count leaks into the next test.
class ThreadCount {
public:
    explicit ThreadCount(int count) : previous_(threadCount()) { setThreadCount(count); }
    ~ThreadCount() { setThreadCount(previous_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    int previous_;
};

} // namespace orvane::test
