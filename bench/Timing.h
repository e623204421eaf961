#pragma once

// Timing of the benchmark programs: a figure is the best (shortest) of
// several runs, so that a passing load on a shared machine weighs as little
// as it can.

#include <algorithm>
#include <chrono>
#include <functional>

namespace orvane::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `runs` timings of work, each after prepare (not timed).
inline double bestTime(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

inline double bestTime(int runs, const std::function<void()>& work)
{
    return bestTime(runs, [] {}, work);
}

} // namespace orvane::bench
