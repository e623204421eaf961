#pragma once

namespace orvane {

// Number of threads the program works with: the engine's row-parallel loops
// (engine/Parallel.h) and the decoding of GeoTIFF blocks. The default is the
// number of cores, or ORVANE_THREADS from the environment when set; a count
// below 1 sets the default again. Results never depend on it.
int threadCount();
void setThreadCount(int count);

} // namespace orvane
