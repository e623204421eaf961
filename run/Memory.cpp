/*
 * Measures memory for a run: the peak resident size of this process from getrusage, and the memory
 * available from /proc/meminfo's MemAvailable, or from sysconf's free physical pages.
 * checkRunMemory compares a need with an availability and throws an Error naming main.1 when the
 * need is larger.
 */
#include "run/Memory.h"

#include <sys/resource.h>

#include "model/Error.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace orvane {

std::uint64_t peakResidentBytes()
{
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // On Linux, ru_maxrss is in kilobytes, hence the factor of 1024. A failed call gives 0.
    return std::uint64_t(usage.ru_maxrss) * 1024u;
}

std::uint64_t availableMemoryBytes()
{
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kilobytes = 0;
        bool found = false;
        // Lines are read until one starts with "MemAvailable:". On other lines, sscanf stops at
        // the literal and returns 0.
        while (!found && std::fgets(line, sizeof line, meminfo))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
        std::fclose(meminfo);
        if (found) return std::uint64_t(kilobytes) * 1024u;
    }
    // The fallback is used when the file cannot be opened or has no MemAvailable line.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return std::uint64_t(pages) * std::uint64_t(pageSize);
    return UINT64_MAX; // unknown: the allocation itself will tell
}

void checkRunMemory(std::uint64_t neededBytes, std::uint64_t availableBytes, int numRows, int numCols)
{
    // A need equal to what is available passes, and an unknown availability (UINT64_MAX) never
    // refuses a run.
    if (neededBytes <= availableBytes) return;
    const double gib = 1024.0 * 1024.0 * 1024.0;
    throw Error(format("\n ERROR: this study needs %.1f GiB; %.1f GiB are available (grids of %d x %d cells, as "
                       "main.1 sets them)\n",
                       double(neededBytes) / gib, double(availableBytes) / gib, numRows, numCols),
                "main.1");
}

} // namespace orvane
