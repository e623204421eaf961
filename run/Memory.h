#pragma once

#include <cstdint>

namespace orvane {

// The memory the system can give a new run without swapping, in bytes: the
// kernel's estimate of available memory (MemAvailable of /proc/meminfo), or
// the free physical pages where there is none.
std::uint64_t availableMemoryBytes();

// The largest resident memory of this process so far, in bytes.
std::uint64_t peakResidentBytes();

// Refuses a run that needs more memory than is available, before anything
// is allocated: throws an Error "this study needs N GiB; M GiB are
// available", naming main.1, whose grid sets the need.
void checkRunMemory(std::uint64_t neededBytes, std::uint64_t availableBytes, int numRows, int numCols);

} // namespace orvane
