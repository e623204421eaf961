#include "model/Threads.h"

#include <cstdlib>
#include <thread>

namespace orvane {

namespace {

int defaultThreadCount()
{
    if (const char* env = std::getenv("ORVANE_THREADS")) {
        int n = std::atoi(env);
        if (n >= 1) return n;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores >= 1 ? int(cores) : 1;
}

int configuredThreads = 0;

} // namespace

int threadCount()
{
    if (configuredThreads < 1) configuredThreads = defaultThreadCount();
    return configuredThreads;
}

void setThreadCount(int count) { configuredThreads = count >= 1 ? count : defaultThreadCount(); }

} // namespace orvane
