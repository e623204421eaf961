#include "model/ModelState.h"

#include "model/Fatal.h"
#include "model/Frontend.h"
#include "model/Grids.h"
#include "model/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace orvane {

namespace {
void* callocCells(std::size_t count, std::size_t size) { return std::calloc(count, size); }
GridAllocator currentAllocator = callocCells;
} // namespace

GridAllocator setGridAllocator(GridAllocator allocator)
{
    GridAllocator previous = currentAllocator;
    currentAllocator = allocator ? allocator : callocCells;
    return previous;
}

void* allocateGridCells(std::size_t count, std::size_t size) { return currentAllocator(count, size); }

ModelState::ModelState() : frontend(&silentFrontend()) {}

ModelState::~ModelState()
{
    if (logFile) std::fclose(logFile);
}

void clearForNewRun(ModelState& state)
{
    releaseGrids(state);
    state.layerCount = 0;
    state.suitabilityCount = 0;
    state.allocation = ModelState::AllocationCache{};

    const int calculateProbabilityMode = state.calculateProbabilityMode;
    const int prepareProbabilityMode = state.prepareProbabilityMode;
    const int metaModelMode = state.metaModelMode;
    const int fileCheckEnabled = state.fileCheckEnabled;
    static_cast<ModelData&>(state) = ModelData{};
    state.calculateProbabilityMode = calculateProbabilityMode;
    state.prepareProbabilityMode = prepareProbabilityMode;
    state.metaModelMode = metaModelMode;
    state.fileCheckEnabled = fileCheckEnabled;
}

int regionsInUse(const ModelState& state)
{
    return state.regionSpecificRegression == 1 ? state.numRegions : 1;
}

int regionsCounted(const ModelState& state) { return std::min(regionsInUse(state), maxRegions); }

int neighborhoodLayerSlot(const ModelState& state, int t)
{
    return state.numDrivers + t - state.lowestDriverNumber;
}

int locationSpecificLayerSlot(const ModelState& state, int t)
{
    return state.neighborhoodSwitch > 0 ? state.numDrivers + state.numLandUseTypes + t : state.numDrivers + t;
}

const char* controlName(Control control)
{
    switch (control) {
    case Control::pausebutton: return "pausebutton";
    case Control::Image3: return "Image3";
    case Control::BitBtn1: return "BitBtn1";
    case Control::Button4: return "Button4";
    case Control::maxdevlabel: return "maxdevlabel";
    case Control::PerformanceGraph1: return "PerformanceGraph1";
    }
    return "?";
}

std::string Frontend::programPath() const
{
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, std::size_t(n));
}

Frontend& silentFrontend()
{
    static Frontend silent;
    return silent;
}

// ---- log -------------------------------------------------------------------

void logPrintf(ModelState& state, const char* fmt, ...)
{
    if (!state.logFile) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(state.logFile, fmt, args);
    va_end(args);
}

void logWrite(ModelState& state, const std::string& text)
{
    if (state.logFile) std::fwrite(text.data(), 1, text.size(), state.logFile);
}

bool openLog(ModelState& state)
{
    if (state.logFile) std::fclose(state.logFile);
    state.logFile = std::fopen(logFileName, "w");
    return state.logFile != nullptr;
}

void closeLog(ModelState& state)
{
    if (state.logFile) std::fclose(state.logFile);
    state.logFile = nullptr;
}

void flushLog(ModelState& state)
{
    if (state.logFile) std::fflush(state.logFile);
}

bool finishLog(ModelState& state, const std::string& text)
{
    if (!state.logFile) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), state.logFile) == text.size();
    written = std::fflush(state.logFile) == 0 && written;
    written = std::fclose(state.logFile) == 0 && written;
    state.logFile = nullptr;
    return written;
}

void readClock(ModelState& state)
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    long hundredths = long(std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10);
    state.clockReading.hours = local.tm_hour;
    state.clockReading.minutes = local.tm_min;
    state.clockReading.seconds = local.tm_sec;
    state.clockReading.hundredths = int(hundredths < 0 ? 0 : hundredths > 99 ? 99 : hundredths);
}

// ---- fatal path ------------------------------------------------------------

RunEnded::RunEnded(RunEnding ending, int exitStatus, std::string message)
    : ending_(ending), exitStatus_(exitStatus), message_(std::move(message))
{
}

namespace {
// The text shown to the user: the log text without its surrounding blank lines.
std::string displayText(const std::string& logText)
{
    std::size_t first = logText.find_first_not_of(" \n\t");
    if (first == std::string::npos) return {};
    std::size_t last = logText.find_last_not_of(" \n\t");
    return logText.substr(first, last - first + 1);
}
} // namespace

void fatalError(ModelState& state, const std::string& logText)
{
    const bool logged = finishLog(state, logText);
    std::string message = displayText(logText);
    state.frontend->showErrorBox(message, logged);
    throw RunEnded(RunEnding::fatal, exitFatal, message);
}

void fatalErrorBoxFirst(ModelState& state, const std::string& logText)
{
    // What the log holds so far is on disk while the box is up; the line
    // follows when the box is closed.
    flushLog(state);
    std::string message = displayText(logText);
    state.frontend->showErrorBox(message, state.logFile != nullptr);
    finishLog(state, logText);
    throw RunEnded(RunEnding::fatal, exitFatal, message);
}

void fatalErrorWithoutLog(ModelState& state, const std::string& message)
{
    closeLog(state);
    state.frontend->showErrorBox(message, false);
    throw RunEnded(RunEnding::fatal, exitFatal, message);
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

} // namespace orvane
