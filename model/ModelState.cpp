/*
 * Holds the process-wide grid allocator, the reset between runs, the helpers that count regions
 * and place layers in the driver-layer slots, and the run's log and clock. A GridAllocatorOverride
 * swaps the atomic allocator that allocateGridCells calls. clearForNewRun resets ModelData while
 * carrying the front end's mode flags over. The log functions share logFile and logError: the
 * first failing write records its errno, later failures keep it, and closeLog and flushLog report
 * it.
 */
#include "model/ModelState.h"

#include "model/Grids.h"
#include "model/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace orvane {

namespace {
void* callocCells(std::size_t count, std::size_t size)
{
    // Every grid of a megabyte or more in pages mapped for it alone: the C
    // library would otherwise, once a large block has been freed, put later
    // grids in its heap one after another, where the passes over a dozen
    // grids at once run markedly slower than over mapped ones.
    static const bool mappedGrids = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)mappedGrids;
    return std::calloc(count, size);
}
std::atomic<GridAllocator> currentAllocator{callocCells};
} // namespace

GridAllocatorOverride::GridAllocatorOverride(GridAllocator allocator)
    : previous_(currentAllocator.exchange(allocator ? allocator : callocCells))
{
}

// Restoring previous_ rather than the default lets nested overrides unwind one by one.
GridAllocatorOverride::~GridAllocatorOverride() { currentAllocator.store(previous_); }

void* allocateGridCells(std::size_t count, std::size_t size) { return currentAllocator.load()(count, size); }

ModelState::ModelState() = default;

ModelState::~ModelState()
{
    if (logFile) std::fclose(logFile);
}

void clearForNewRun(ModelState& state)
{
    // Grids go first, while layerCount and suitabilityCount still tell which slots the earlier run
    // allocated.
    releaseGrids(state);
    state.layerCount = 0;
    state.suitabilityCount = 0;

    // These flags live in RunModes, part of ModelData, so they are saved before the assignment
    // clears it and put back after.
    const int calculateProbabilityMode = state.calculateProbabilityMode;
    const int prepareProbabilityMode = state.prepareProbabilityMode;
    const int metaModelMode = state.metaModelMode;
    const int fileCheckEnabled = state.fileCheckEnabled;
    const bool largeGrids = state.largeGrids;
    // Assigning through the base reference clears only the ModelData parts; Grids and RunResources
    // stay as they are.
    static_cast<ModelData&>(state) = ModelData{};
    state.calculateProbabilityMode = calculateProbabilityMode;
    state.prepareProbabilityMode = prepareProbabilityMode;
    state.metaModelMode = metaModelMode;
    state.fileCheckEnabled = fileCheckEnabled;
    state.largeGrids = largeGrids;
    state.random.seed(std::mt19937::default_seed);
    state.clockReading = ClockReading{};
}

int regionsInUse(const Parameters& state)
{
    return state.regionSpecificRegression == 1 ? state.numRegions : 1;
}

int regionsCounted(const Parameters& state) { return std::min(regionsInUse(state), maxRegions); }

int neighborhoodLayerSlot(const Parameters& parameters, const RunModes& modes, int t)
{
    // Neighbourhood layers follow the driving factors held: 20 drivers from 2 on put type 0's
    // layer in slot 18.
    return parameters.numDrivers + t - modes.lowestDriverNumber;
}

int locationSpecificLayerSlot(const Parameters& state, int t)
{
    // Location-specific layers follow the neighbourhood layers when those exist; 20 drivers, 5
    // types, neighbourhood on: type 1 goes in slot 26.
    return state.neighborhoodSwitch > 0 ? state.numDrivers + state.numLandUseTypes + t : state.numDrivers + t;
}

// ---- log -------------------------------------------------------------------

void logPrintf(RunResources& state, const char* fmt, ...)
{
    if (!state.logFile) return;
    va_list args;
    va_start(args, fmt);
    // Only the first failure is kept; EIO is recorded when errno was left at 0.
    if (std::vfprintf(state.logFile, fmt, args) < 0 && state.logError == 0) state.logError = errno ? errno : EIO;
    va_end(args);
}

void logWrite(RunResources& state, const std::string& text)
{
    if (state.logFile && std::fwrite(text.data(), 1, text.size(), state.logFile) != text.size() &&
        state.logError == 0)
        state.logError = errno ? errno : EIO;
}

void startLog(RunResources& state, std::FILE* file)
{
    if (state.logFile) std::fclose(state.logFile);
    state.logFile = file;
    // The new log starts with no error, so a failure of an earlier log is not reported for this
    // one.
    state.logError = 0;
}

namespace {

// Hands the log's buffer to the system; false when a write of the log has
// failed, now or before, with its errno in logError.
bool pushLog(RunResources& state)
{
    if (std::fflush(state.logFile) != 0 && state.logError == 0) state.logError = errno ? errno : EIO;
    // ferror catches an error the stream recorded that no return value reported.
    if (std::ferror(state.logFile) && state.logError == 0) state.logError = EIO;
    return state.logError == 0;
}

} // namespace

bool closeLog(RunResources& state)
{
    if (!state.logFile) return state.logError == 0;
    bool written = pushLog(state);
    // fclose runs even when pushLog failed, so the file is closed either way; its own failure is
    // recorded only when nothing failed before.
    if (std::fclose(state.logFile) != 0 && written) {
        state.logError = errno ? errno : EIO;
        written = false;
    }
    state.logFile = nullptr;
    return written;
}

bool flushLog(RunResources& state)
{
    if (!state.logFile) return state.logError == 0;
    return pushLog(state);
}

bool finishLog(RunResources& state, const std::string& text)
{
    // Without an open log there is nothing to finish, so false even when logError is 0.
    if (!state.logFile) return false;
    logWrite(state, text);
    return closeLog(state);
}

void readClock(RunResources& state)
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    // The part of the second in hundredths; e.g. 456 ms gives 45; the result is clamped to 0..99.
    long hundredths = long(std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10);
    state.clockReading.hours = local.tm_hour;
    state.clockReading.minutes = local.tm_min;
    state.clockReading.seconds = local.tm_sec;
    state.clockReading.hundredths = int(hundredths < 0 ? 0 : hundredths > 99 ? 99 : hundredths);
}

} // namespace orvane
