// orvane-bench: the engine on a study area at the limits of the model, side
// by side with plain single-threaded versions of the same computations.
//
// 1. The memory-copy rate of the machine, before any grid exists.
// 2. A synthetic study area at the limits, built in memory.
// 3. Neighbourhood layers (49 x 49 and 3 x 3 kernels), suitability maps,
//    the allocation pass with its balancing, a year to convergence.
// 4. Writing and reading rasters of 1 540 800 values, as text grids and, after
//    the peak memory of the text-grid figures, as GeoTIFFs.
// 5. Peak memory against the grids of the run: of the text-grid figures,
//    before anything loads GDAL; then what loading GDAL for the GeoTIFFs
//    costs, and the peak with them.
// 6. The allocation pass at its hardest, on an area of its own in which
//    every cell competes in every pass, beside a plain argmax over the same
//    suitability grids and a copy of the bytes the pass reads.
// Every figure is checked against its reference: the same values bit for
// bit, the same bytes in the files. Prints one table; the exit status is 1
// when any check fails.

#include "bench/Argmax.h"
#include "bench/LiteralLoops.h"
#include "bench/StudyAreaAtLimits.h"
#include "bench/Timing.h"
#include "engine/Allocation.h"
#include "engine/Balancing.h"
#include "engine/Neighborhood.h"
#include "engine/Parallel.h"
#include "engine/PassKernel.h"
#include "engine/Suitability.h"
#include "engine/YearBounds.h"
#include "io/FileWriting.h"
#include "io/Folders.h"
#include "io/GdalModule.h"
#include "io/GdalRaster.h"
#include "io/LandUseTypes.h"
#include "io/NeighborhoodSettings.h"
#include "io/RasterFile.h"
#include "model/Error.h"
#include "model/Grids.h"
#include "model/Log.h"
#include "run/Simulation.h"
#include "support/LiteralEngine.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bench {

namespace {

namespace fs = std::filesystem;

// Figures mean something only from an optimised build without sanitizers.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr const char* buildWarning = nullptr;
#else
constexpr const char* buildWarning =
    "WARNING: this build is not optimised or has sanitizers; its figures say nothing about the speed of Orvane.";
#endif

using bench::bestTime;
using bench::Clock;
using bench::secondsSince;

// Best time of work on each of the thread counts. The thread counts take
// turns in every round, so that a passing load on the shared machine weighs
// on all of them alike. checkResult(i) runs, untimed, after the first run on
// thread count i.
std::vector<double> bestTimesByThreads(RunThreads& threads, const std::vector<int>& threadCounts, int rounds,
                                       const std::function<void()>& setup, const std::function<void()>& work,
                                       const std::function<void(std::size_t)>& checkResult)
{
    std::vector<double> best(threadCounts.size(), 1e300);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < threadCounts.size(); ++i) {
            threads.setCount(threadCounts[i]);
            best[i] = std::min(best[i], bestTime(1, setup, work));
            if (round == 0 && checkResult) checkResult(i);
        }
    return best;
}

std::string formatText(const char* fmt, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

std::string duration(double seconds)
{
    if (seconds >= 10.0) return formatText("%.1f s", seconds);
    if (seconds >= 1.0) return formatText("%.2f s", seconds);
    if (seconds >= 0.01) return formatText("%.0f ms", seconds * 1e3);
    return formatText("%.2f ms", seconds * 1e3);
}

std::string times(double ratio)
{
    return formatText(ratio >= 100.0 ? "%.0fx" : "%.1fx", ratio);
}

std::string megabytes(double bytes)
{
    return formatText("%.0f MB", bytes / 1e6);
}

std::string rate(double bytesPerSecond)
{
    return formatText("%.1f GB/s", bytesPerSecond / 1e9);
}

// 64-bit FNV-1a over the cells of grids, to compare results without copies.
template <class T> std::uint64_t hashGrid(const Grid<T>& grid, std::uint64_t hash = 1469598103934665603ull)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(grid.data());
    for (std::size_t i = 0, n = grid.size() * sizeof(T); i < n; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint64_t hashLayers(const ModelState& s, int firstSlot, int count)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (int slot = firstSlot; slot < firstSlot + count; ++slot)
        hash = hashGrid(s.driverLayers[slot], hash);
    return hash;
}

std::uint64_t hashSuitability(const ModelState& s)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (int t = 0; t < s.numLandUseTypes; ++t)
        hash = hashGrid(s.suitability[t], hash);
    return hash;
}

bool sameFiles(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        first.read(x.data(), std::streamsize(x.size()));
        second.read(y.data(), std::streamsize(y.size()));
        if (first.gcount() != second.gcount()) return false;
        if (std::memcmp(x.data(), y.data(), std::size_t(first.gcount())) != 0) return false;
        if (first.gcount() == 0 || !first) return !second || second.peek() == EOF;
    }
}

std::string machineModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    return "unknown";
}

std::string loadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string today()
{
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
    return text;
}

double peakMemoryBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
}

// The resident memory of the process now, from /proc/self/status (VmRSS);
// 0 when it cannot be read.
double residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0; // kB
    return 0.0;
}

void progress(const std::string& text)
{
    std::fprintf(stderr, "  %s\n", text.c_str());
    std::fflush(stderr);
}

struct Row {
    std::string figure;
    std::string threads;
    std::string orvane;
    std::string reference;
    std::string ratio;
    std::string target;
};

class Report {
  public:
    void add(Row row) { rows_.push_back(std::move(row)); }

    // A check of equal results: recorded, and remembered when it fails.
    void check(const std::string& what, bool same)
    {
        checks_.push_back(std::string(same ? "same   " : "DIFFERS") + "  " + what);
        if (!same) failed_ = true;
        progress(std::string(same ? "same: " : "DIFFERS: ") + what);
    }

    bool failed() const { return failed_; }

    void print(std::FILE* out) const
    {
        std::fprintf(out, "| figure | threads | Orvane | reference | ratio | target |\n");
        std::fprintf(out, "|---|---|---|---|---|---|\n");
        for (const Row& r : rows_)
            std::fprintf(out, "| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.threads.c_str(),
                         r.orvane.c_str(), r.reference.c_str(), r.ratio.c_str(), r.target.c_str());
        std::fprintf(out, "\nChecks of equal results (engine against reference):\n");
        for (const std::string& c : checks_)
            std::fprintf(out, "  %s\n", c.c_str());
    }

  private:
    std::vector<Row> rows_;
    std::vector<std::string> checks_;
    bool failed_ = false;
};

std::string verdict(bool met, const std::string& target)
{
    return target + (met ? ": met" : ": MISSED");
}

// The small tables that an allocation pass and its balancing change, so
// that a pass can be repeated from the same start.
struct IterationState {
    float iterationVariable[maxRegions][maxLandUseTypes];
    float iterationStep[maxRegions][maxDemandTypes];
    std::mt19937 random;
    int iterationCount;
    int autonomousChangePresent;
    float maxDeviation;
    float totalDeviation;
    int convergenceIndicator;

    explicit IterationState(const ModelState& s)
        : random(s.random), iterationCount(s.iterationCount), autonomousChangePresent(s.autonomousChangePresent),
          maxDeviation(s.maxDeviation), totalDeviation(s.totalDeviation), convergenceIndicator(s.convergenceIndicator)
    {
        std::memcpy(iterationVariable, s.iterationVariable, sizeof iterationVariable);
        std::memcpy(iterationStep, s.iterationStep, sizeof iterationStep);
    }

    void restore(ModelState& s) const
    {
        std::memcpy(s.iterationVariable, iterationVariable, sizeof iterationVariable);
        std::memcpy(s.iterationStep, iterationStep, sizeof iterationStep);
        s.random = random;
        s.iterationCount = iterationCount;
        s.autonomousChangePresent = autonomousChangePresent;
        s.maxDeviation = maxDeviation;
        s.totalDeviation = totalDeviation;
        s.convergenceIndicator = convergenceIndicator;
    }
};

// What a pass and its balancing leave, to compare the engine with the
// literal implementation.
struct PassResult {
    std::uint64_t newLandUse;
    float iterationVariable[maxLandUseTypes];
    double allocatedArea[maxLandUseTypes];
    float maxDeviation;
    float totalDeviation;
    int autonomousChangePresent;

    explicit PassResult(const ModelState& s)
        : newLandUse(hashGrid(s.newLandUse)), maxDeviation(s.maxDeviation), totalDeviation(s.totalDeviation),
          autonomousChangePresent(s.autonomousChangePresent)
    {
        std::memcpy(iterationVariable, s.iterationVariable[0], sizeof iterationVariable);
        std::memcpy(allocatedArea, s.allocatedArea[s.yearIndex], sizeof allocatedArea);
    }

    bool operator==(const PassResult& o) const
    {
        return newLandUse == o.newLandUse &&
               std::memcmp(iterationVariable, o.iterationVariable, sizeof iterationVariable) == 0 &&
               std::memcmp(allocatedArea, o.allocatedArea, sizeof allocatedArea) == 0 &&
               std::memcmp(&maxDeviation, &o.maxDeviation, sizeof maxDeviation) == 0 &&
               std::memcmp(&totalDeviation, &o.totalDeviation, sizeof totalDeviation) == 0 &&
               autonomousChangePresent == o.autonomousChangePresent;
    }
};

// Memory mapped directly, so that it goes back to the system when unmapped
// and does not count in the peak of the run that follows.
class MappedBuffer {
  public:
    explicit MappedBuffer(std::size_t size) : size_(size)
    {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (data_) std::memset(data_, 1, size);
    }
    ~MappedBuffer()
    {
        if (data_) munmap(data_, size_);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    char* data() { return data_; }

  private:
    std::size_t size_;
    char* data_;
};

class Benchmark {
  public:
    Benchmark() : cores_(defaultThreadCount())
    {
        threadCounts_ = {1, 2};
        if (cores_ > 2) threadCounts_.push_back(cores_);
    }

    int run();

  private:
    std::string threadList() const;
    void measureCopy();
    void measureNeighborhood(int kernelSize, int literalRowStep);
    void measureSuitability();
    void measureAllocation();
    void measureRasterOutput();
    void measureRasterInput();
    void measureGeoTiff();
    void measureMemory();
    void measureGdalMemory();
    void measureHardestPass(const fs::path& folder);

    ModelState state_;
    AllocationCache allocation_;
    Report report_;
    int cores_;
    std::vector<int> threadCounts_;
    std::size_t cells_ = std::size_t(maxRows) * std::size_t(maxCols);
    std::size_t passBytes_ = 0;
    double copySeconds_ = 0.0;
    double largeCopyRate_ = 0.0;
    double fastPassSeconds_ = 0.0;
    std::size_t scratchBytes_ = 0; // largest buffer of the benchmark's own at one time
    double gdalResidentBytes_ = 0.0; // resident memory that loading GDAL added
    std::string hardestArea_;        // what the area of the hardest pass holds
};

// The bytes a pass must move at the least: the suitability of every type and
// the year's code of every cell read, the allocated type written.
std::string Benchmark::threadList() const
{
    std::string list;
    for (int threads : threadCounts_)
        list += (list.empty() ? "" : " and ") + std::to_string(threads);
    return list + " threads";
}

// Bytes moved per second by a copy of `bytes` (half read, half written) on
// all cores: the best of a number of copies.
double copyRate(const RunThreads& threads, std::size_t bytes, int repetitions)
{
    const std::size_t half = bytes / 2;
    MappedBuffer source(half), target(half);
    if (!source.data() || !target.data()) throw std::runtime_error("no memory for the copy buffers");
    const int pieces = maxRows;
    const std::size_t piece = half / std::size_t(pieces);
    char* from = source.data();
    char* to = target.data();
    const double seconds = bestTime(repetitions, [&] {
        parallelRows(threads, pieces, [&](int first, int end, int) {
            std::memcpy(to + std::size_t(first) * piece, from + std::size_t(first) * piece,
                        std::size_t(end - first) * piece);
        });
    });
    return double(piece * std::size_t(pieces) * 2) / seconds;
}

// The bytes a pass must move at the least: the suitability of every type and
// the year's code of every cell read, the allocated type written. A copy of
// as many bytes is the bandwidth limit of the pass; it may run partly from
// the last-level cache, as the passes of a year may, so a copy far larger
// than any cache is measured too, for the rate of the memory itself.
void Benchmark::measureCopy()
{
    passBytes_ = cells_ * (std::size_t(maxLandUseTypes) * sizeof(float) + sizeof(std::uint32_t) + sizeof(int));
    state_.threads.setCount(cores_);
    progress("memory copy of " + megabytes(double(passBytes_)) + " (read and written) on " + std::to_string(cores_) +
             " threads");
    copySeconds_ = double(passBytes_) / copyRate(state_.threads, passBytes_, 20);
    // Smaller than the grids, so that it does not raise the peak memory.
    const std::size_t largeBytes = std::size_t(512) * 1000 * 1000;
    progress("memory copy of " + megabytes(double(largeBytes)) + " on " + std::to_string(cores_) + " threads");
    largeCopyRate_ = copyRate(state_.threads, largeBytes, 10);
}

void Benchmark::measureNeighborhood(int kernelSize, int literalRowStep)
{
    ModelState& s = state_;
    const int width = 2 * kernelSize + 1;
    const std::string kernelName = std::to_string(width) + " x " + std::to_string(width);
    const NeighborhoodSettings settings = neighborhoodSettings(s, kernelSize);
    {
        std::ofstream file(studyPath(s, "neighmat.txt"), std::ios::binary);
        file << settings.text;
    }
    const NeighborhoodKernels kernels = readNeighborhoodSettings(s, s, s);
    const int firstLayer = neighborhoodLayerSlot(s, s, 0);

    // The engine, on 1 and 2 threads (and all cores).
    progress("neighbourhood " + kernelName + " on " + threadList());
    std::uint64_t firstHash = 0;
    const std::vector<double> seconds = bestTimesByThreads(
        state_.threads, threadCounts_, kernelSize > 4 ? 2 : 5, [] {}, [&] { calculateNeighborhood(s, s, s, s, s, kernels); },
        [&](std::size_t i) {
            const std::uint64_t hash = hashLayers(s, firstLayer, s.numLandUseTypes);
            if (i == 0)
                firstHash = hash;
            else
                report_.check("neighbourhood layers " + kernelName + ", " + std::to_string(threadCounts_[i]) +
                                  " threads against 1 thread",
                              hash == firstHash);
        });

    // The literal loop on every literalRowStep-th row, extrapolated to the grid.
    const int rows = s.numRows;
    std::vector<int> sampleRows;
    for (int row = literalRowStep / 2; row < rows; row += literalRowStep)
        sampleRows.push_back(row);
    std::vector<float> out(std::size_t(s.numCols));
    scratchBytes_ = std::max(scratchBytes_, out.size() * sizeof(float));
    progress("literal neighbourhood " + kernelName + " on " + std::to_string(sampleRows.size()) + " rows");
    bool same = true;
    double literalSeconds = 1e300;
    for (int round = 0; round < 2; ++round) {
        double total = 0.0;
        for (int t = 0; t < s.numLandUseTypes; ++t) {
            const FloatGrid& layer = s.driverLayers[neighborhoodLayerSlot(s, s, t)];
            for (int row : sampleRows) {
                const Clock::time_point start = Clock::now();
                literalNeighborhoodRows(s, t, kernelSize, settings.kernels[std::size_t(t)], row, row + 1, out.data());
                total += secondsSince(start);
                same = same && std::memcmp(out.data(), layer[row], out.size() * sizeof(float)) == 0;
            }
        }
        literalSeconds = std::min(literalSeconds, total);
    }
    literalSeconds *= double(rows) / double(sampleRows.size());
    const std::string sampled =
        sampleRows.size() == std::size_t(rows) ? "" : " (from " + std::to_string(sampleRows.size()) + " rows)";
    report_.check("neighbourhood layers " + kernelName + " against the literal loop" + sampled, same);

    const std::string reference = "literal loop, 1 thread: " + duration(literalSeconds) + sampled;
    for (std::size_t i = 0; i < threadCounts_.size(); ++i)
        report_.add({"neighbourhood layers, " + kernelName + " kernels", std::to_string(threadCounts_[i]),
                     duration(seconds[i]), reference, times(literalSeconds / seconds[i]) + " faster", ""});
    const double speedUp = seconds[0] / seconds[1];
    report_.add({"neighbourhood " + kernelName + ": speed-up 1 to 2 threads", "1 / 2",
                 duration(seconds[0]) + " / " + duration(seconds[1]), "", times(speedUp),
                 verdict(speedUp >= 1.7, ">= 1.7x")});
}

void Benchmark::measureSuitability()
{
    ModelState& s = state_;
    progress("suitability on " + threadList());
    std::uint64_t firstHash = 0;
    const std::vector<double> seconds = bestTimesByThreads(
        state_.threads, threadCounts_, 4, [] {}, [&] { calculateSuitability(s, s, s, s, s); },
        [&](std::size_t i) {
            const std::uint64_t hash = hashSuitability(s);
            if (i == 0)
                firstHash = hash;
            else
                report_.check("suitability maps, " + std::to_string(threadCounts_[i]) + " threads against 1 thread",
                              hash == firstHash);
        });

    progress("literal suitability");
    FloatGrid scratch;
    if (!scratch.allocate(s.numRows, s.numCols)) throw std::runtime_error("no memory for the literal suitability");
    scratchBytes_ = std::max(scratchBytes_, scratch.size() * sizeof(float));
    bool same = true;
    double literalSeconds = 1e300;
    for (int round = 0; round < 2; ++round) {
        double total = 0.0;
        for (int t = 0; t < s.numLandUseTypes; ++t) {
            const Clock::time_point start = Clock::now();
            const bool computed = literalSuitability(s, t, scratch);
            total += secondsSince(start);
            same = same && computed &&
                   std::memcmp(scratch.data(), s.suitability[t].data(), scratch.size() * sizeof(float)) == 0;
        }
        literalSeconds = std::min(literalSeconds, total);
    }
    scratch.release();
    report_.check("suitability maps against the literal loop", same);

    const std::string reference = "literal loop, 1 thread: " + duration(literalSeconds);
    for (std::size_t i = 0; i < threadCounts_.size(); ++i)
        report_.add({"suitability maps of one year (10 types)", std::to_string(threadCounts_[i]), duration(seconds[i]),
                     reference, times(literalSeconds / seconds[i]) + " faster", ""});
    const double speedUp = seconds[0] / seconds[1];
    report_.add({"suitability: speed-up 1 to 2 threads", "1 / 2", duration(seconds[0]) + " / " + duration(seconds[1]),
                 "", times(speedUp), verdict(speedUp >= 1.7, ">= 1.7x")});
}

void Benchmark::measureAllocation()
{
    ModelState& s = state_;
    constexpr int literalPasses = 5;
    resetIterationVariables(s, s);
    const IterationState start(s);

    // The year's preparation.
    progress("year preparation of the allocation on " + threadList());
    const std::vector<double> prepareSeconds = bestTimesByThreads(
        state_.threads, threadCounts_, 5, [] {}, [&] { prepareAllocation(s, s, s, s, s, s, allocation_); }, {});

    // The first passes of the year by the engine, then by the literal
    // implementation from the same start.
    state_.threads.setCount(cores_);
    std::vector<PassResult> engineResults, literalResults;
    for (int i = 0; i < literalPasses; ++i) {
        ++s.iterationCount;
        allocateCells(s, s, s, s, s, s, allocation_);
        balanceDemand(s, s, s, s, s, allocation_);
        engineResults.emplace_back(s);
    }
    start.restore(s);
    progress("literal pass and balancing, " + std::to_string(literalPasses) + " passes");
    double literalSeconds = 1e300;
    for (int i = 0; i < literalPasses; ++i) {
        ++s.iterationCount;
        const Clock::time_point begin = Clock::now();
        test::literalAllocateCells(s);
        test::literalBalanceDemand(s);
        literalSeconds = std::min(literalSeconds, secondsSince(begin));
        literalResults.emplace_back(s);
    }
    report_.check("first " + std::to_string(literalPasses) +
                      " passes and balancings (newLandUse, areas, iteration variables, deviations) against the "
                      "literal implementation",
                  engineResults == literalResults);

    // One pass with its balancing, always the first of the year.
    prepareAllocation(s, s, s, s, s, s, allocation_);
    progress("pass and balancing on " + threadList());
    const std::vector<double> passSeconds = bestTimesByThreads(
        state_.threads, threadCounts_, 20, [&] { start.restore(s); },
        [&] {
            ++s.iterationCount;
            allocateCells(s, s, s, s, s, s, allocation_);
            balanceDemand(s, s, s, s, s, allocation_);
        },
        {});
    const std::vector<double> balanceSeconds = bestTimesByThreads(
        state_.threads, threadCounts_, 20,
        [&] {
            start.restore(s);
            ++s.iterationCount;
            allocateCells(s, s, s, s, s, s, allocation_);
        },
        [&] { balanceDemand(s, s, s, s, s, allocation_); }, {});
    const std::string literalReference = "literal pass and balancing, 1 thread: " + duration(literalSeconds);
    for (std::size_t i = 0; i < threadCounts_.size(); ++i) {
        const double ratio = literalSeconds / passSeconds[i];
        report_.add({"allocation pass with its balancing", std::to_string(threadCounts_[i]),
                     duration(passSeconds[i]) + " (balancing " + duration(balanceSeconds[i]) + ")", literalReference,
                     times(ratio) + " faster", verdict(ratio >= 10.0, ">= 10x")});
    }
    for (std::size_t i = 0; i < threadCounts_.size(); ++i)
        report_.add({"year preparation (prepareAllocation, once a year)", std::to_string(threadCounts_[i]),
                     duration(prepareSeconds[i]), "none: the literal pass works it out in every pass", "", ""});
    fastPassSeconds_ = passSeconds.back();

    // The bounds of the year, one sweep over the prepared cells, against one
    // pass with its balancing; the same bounds on every thread count.
    prepareAllocation(s, s, s, s, s, s, allocation_);
    YearBounds latest, first;
    bool sameBounds = true;
    const auto sameCounts = [](const YearBounds& a, const YearBounds& b) {
        bool same = a.studyCells == b.studyCells && a.cellsWithoutType == b.cellsWithoutType;
        for (int d = 0; d < maxDemandTypes; ++d) {
            const DemandTypeBounds& x = a.demandType[d];
            const DemandTypeBounds& y = b.demandType[d];
            same = same && x.smallestCells == y.smallestCells && x.largestCells == y.largestCells &&
                   x.closed.conversion == y.closed.conversion && x.closed.ageRule == y.closed.ageRule &&
                   x.closed.fixed == y.closed.fixed &&
                   std::equal(std::begin(x.closed.zoning), std::end(x.closed.zoning), std::begin(y.closed.zoning)) &&
                   std::equal(std::begin(x.closed.heldBy), std::end(x.closed.heldBy), std::begin(y.closed.heldBy));
        }
        return same;
    };
    const std::vector<double> boundsSeconds = bestTimesByThreads(
        state_.threads, threadCounts_, 10, [] {}, [&] { latest = computeYearBounds(s, s, s, s, s, s, allocation_); },
        [&](std::size_t i) {
            if (i == 0)
                first = latest;
            else
                sameBounds = sameBounds && sameCounts(latest, first);
        });
    report_.check("bounds of the year, the same on every thread count", sameBounds);
    const double boundsRatio = boundsSeconds.back() / passSeconds.back();
    report_.add({"bounds of the year (computeYearBounds, once a year)", std::to_string(threadCounts_.back()),
                 duration(boundsSeconds.back()), "pass with its balancing: " + duration(passSeconds.back()),
                 times(boundsRatio) + " a pass's time", verdict(boundsRatio <= 1.0, "<= 1 pass")});

    // A year to convergence.
    state_.threads.setCount(cores_);
    start.restore(s);
    progress("a year to convergence, " + std::to_string(cores_) + " threads");
    const Clock::time_point begin = Clock::now();
    prepareAllocation(s, s, s, s, s, s, allocation_);
    do {
        ++s.iterationCount;
        allocateCells(s, s, s, s, s, s, allocation_);
        balanceDemand(s, s, s, s, s, allocation_);
    } while (needsAnotherPass(s, s));
    const double yearSeconds = secondsSince(begin);
    const int iterations = s.iterationCount;
    const bool converged = iterations < maxIterations;
    const double literalYear = literalSeconds * iterations;
    report_.add({"a simulated year to convergence", std::to_string(cores_),
                 std::to_string(iterations) + " iterations" + (converged ? "" : " (NOT converged)") + ", " +
                     duration(yearSeconds),
                 "literal: " + std::to_string(iterations) + " x " + duration(literalSeconds) + " = " +
                     duration(literalYear) + " (extrapolated)",
                 times(literalYear / yearSeconds) + " faster", ""});

    // The pass against the memory bandwidth.
    const double ratio = fastPassSeconds_ / copySeconds_;
    report_.add({"allocation pass as bytes moved (" + megabytes(double(passBytes_)) + " a pass)",
                 std::to_string(cores_), rate(double(passBytes_) / fastPassSeconds_),
                 "memory copy of the same bytes: " + rate(double(passBytes_) / copySeconds_),
                 times(ratio) + " the copy's time", verdict(ratio <= 2.0, "<= 2x")});
    const double largeRatio = fastPassSeconds_ * largeCopyRate_ / double(passBytes_);
    report_.add({"allocation pass against a copy beyond the caches", std::to_string(cores_),
                 rate(double(passBytes_) / fastPassSeconds_), "memory copy of 512 MB: " + rate(largeCopyRate_),
                 times(largeRatio) + " the copy's time", ""});
}

void Benchmark::measureRasterOutput()
{
    ModelState& s = state_;
    struct Output {
        const char* name;
        const char* printfFormat;
        ValueFormat format;
        bool floatGrid;
    };
    const Output outputs[] = {
        {"prob1_0.1", "%9.7f\n ", ValueFormat::probability, true},
        {"cov_all.1", "%d\n", ValueFormat::landUse, false},
    };
    for (const Output& o : outputs) {
        progress(std::string("writing ") + o.name);
        const std::string reference = std::string("fprintf-") + o.name;
        bool written = true;
        const double engineSeconds = bestTime(3, [&] {
            written = (o.floatGrid ? writeRasterFile(s, o.name, s.suitability[0], o.format)
                                   : writeRasterFile(s, o.name, s.newLandUse, o.format))
                          .ok();
        });
        const double printfSeconds = bestTime(2, [&] {
            written = (o.floatGrid ? fprintfWriteRaster(s, reference, s.suitability[0], o.printfFormat)
                                   : fprintfWriteRaster(s, reference, s.newLandUse, o.printfFormat)) &&
                      written;
        });
        report_.check(std::string("file ") + o.name + " byte for byte against fprintf",
                      written && sameFiles(outputPath(s, o.name), outputPath(s, reference)));
        const double ratio = printfSeconds / engineSeconds;
        report_.add({std::string("writing ") + o.name + " (" + megabytes(double(fs::file_size(outputPath(s, o.name)))) + ")", "1",
                     duration(engineSeconds),
                     std::string("fprintf(\"") + (o.floatGrid ? "%9.7f\\n " : "%d\\n") +
                         "\") per value: " + duration(printfSeconds),
                     times(ratio) + " faster", verdict(ratio >= 4.0, ">= 4x")});
    }
}

void Benchmark::measureRasterInput()
{
    ModelState& s = state_;
    // A map read by the model's reader and by fscanf, one call per value,
    // into grids of their own: both must hold the same cells.
    const auto figure = [&](const char* name, const std::string& what, auto& grid, const char* scanFormat) {
        progress(std::string("reading ") + name);
        std::remove_reference_t<decltype(grid)> scratch;
        if (!scratch.allocate(s.numRows, s.numCols)) throw std::runtime_error("no memory for the fscanf reader");
        scratchBytes_ = std::max(scratchBytes_, scratch.size() * sizeof(*scratch.data()));
        bool read = true;
        const double engineSeconds = bestTime(7, [&] { read = readRasterFile(s, name, grid) && read; });
        long values = 0;
        const double scanfSeconds = bestTime(2, [&] { values = fscanfReadRaster(s, name, scratch); });
        report_.check(std::string("values of ") + name + " read against fscanf(\"" + scanFormat + "\")",
                      read && values == long(cells_) &&
                          std::memcmp(scratch.data(), grid.data(), scratch.size() * sizeof(*scratch.data())) == 0);
        const double ratio = scanfSeconds / engineSeconds;
        report_.add({std::string("reading ") + name + " (" + what + ")", "1", duration(engineSeconds),
                     std::string("fscanf(\"") + scanFormat + "\") per value: " + duration(scanfSeconds),
                     times(ratio) + " faster", verdict(ratio >= 8.0, ">= 8x")});
    };
    // The probability map read as a meta-model run reads it, the land-use
    // map read as the next year reads it, and a driving factor written as
    // GIS programs write one, with nine significant digits (634.601685).
    figure("prob1_0.1", "1 540 800 decimal values", s.suitability[0], "%f");
    figure("cov_all.1", "1 540 800 integer values", s.landUse, "%d");
    if (!fprintfWriteRaster(s, "sc1gr0.fil", s.driverLayers[0], "%.9g "))
        throw std::runtime_error("cannot write sc1gr0.fil");
    FloatGrid driver;
    if (!driver.allocate(s.numRows, s.numCols)) throw std::runtime_error("no memory for the driving factor");
    figure("sc1gr0.fil", "1 540 800 decimal values of 9 digits", driver, "%f");
}

// The maps of the text-grid figures written and read as GeoTIFFs, against
// the same maps as text grids. The GeoTIFF read back holds the grid that
// the text grid holds, bit for bit.
void Benchmark::measureGeoTiff()
{
    ModelState& s = state_;
    readLandUseTypes(s, s);
    // GDAL's libraries and drivers, as the first GeoTIFF of a study loads
    // them, measured on their own.
    progress("loading GDAL");
    const double before = residentBytes();
    gdalModule();
    gdalResidentBytes_ = residentBytes() - before;
    struct Map {
        const char* name;
        ValueFormat format;
        bool floatGrid;
    };
    const Map maps[] = {{"prob1_0.1", ValueFormat::probability, true}, {"cov_all.1", ValueFormat::landUse, false}};
    for (const Map& m : maps) {
        const std::string tif = std::string(m.name) + ".tif";
        progress("writing " + tif);
        bool ok = true;
        std::string failed;
        const double textWrite = bestTime(3, [&] {
            ok = (m.floatGrid ? writeRasterFile(s, m.name, s.suitability[0], m.format)
                              : writeRasterFile(s, m.name, s.newLandUse, m.format))
                     .ok() &&
                 ok;
        });
        const double tiffWrite = bestTime(3, [&] {
            ok = (m.floatGrid ? writeGeoTiff(s, tif, s.suitability[0], m.format, failed)
                              : writeGeoTiff(s, tif, s.newLandUse, m.format, failed))
                     .ok() &&
                 ok;
        });
        report_.add({"writing " + tif + " (" + megabytes(double(fs::file_size(outputPath(s, tif)))) + ", with overviews)", "1",
                     duration(tiffWrite), std::string("text grid: ") + duration(textWrite),
                     times(textWrite / tiffWrite) + " the text's speed", ""});

        progress("reading " + tif);
        // Grids of the run whose content no later figure needs.
        FloatGrid& fromText = s.suitability[1];
        FloatGrid& fromTiff = s.suitability[2];
        IntGrid& intsFromText = s.landUse;
        IntGrid& intsFromTiff = s.ageGrid;
        // The text grid is parsed on one thread; GDAL decodes the blocks of
        // the GeoTIFF on the program's threads.
        const double textRead = bestTime(5, [&] {
            ok = (m.floatGrid ? readRasterFile(s, m.name, fromText) : readRasterFile(s, m.name, intsFromText)) && ok;
        });
        const double tiffRead = bestTime(5, [&] {
            ok = (m.floatGrid ? readRasterFile(s, tif, fromTiff) : readRasterFile(s, tif, intsFromTiff)) && ok;
        });
        const bool same = m.floatGrid
                              ? std::memcmp(fromText.data(), fromTiff.data(), fromText.size() * sizeof(float)) == 0
                              : std::memcmp(intsFromText.data(), intsFromTiff.data(),
                                            intsFromText.size() * sizeof(int)) == 0;
        report_.check("grid of " + tif + " read back against its text grid", ok && same);
        const double ratio = textRead / tiffRead;
        report_.add({"reading " + tif, std::to_string(state_.threads.count()), duration(tiffRead),
                     std::string("text grid, 1 thread: ") + duration(textRead),
                     times(ratio) + " the text's speed", verdict(ratio >= 1.0, "no slower than the text")});
    }
}

// The peak of the text-grid figures: no GeoTIFF has been read or written,
// and GDAL is not loaded.
void Benchmark::measureMemory()
{
    report_.check("GDAL not loaded by the text-grid figures", !gdalModuleLoaded());
    const double gridBytes = double(cells_) * 4.0 * double(maxLayers + 14);
    const double peak = peakMemoryBytes();
    const double ratio = peak / gridBytes;
    report_.add({"peak memory of the process", "", megabytes(peak),
                 "grids at the limits (106 layers + 14 type grids): " + megabytes(gridBytes),
                 formatText("%+.1f %%", (ratio - 1.0) * 100.0), verdict(ratio <= 1.10, "<= +10 %")});
}

// What a study that uses GeoTIFFs pays for GDAL: its resident memory once
// loaded, and the peak of the process after the GeoTIFF figures.
void Benchmark::measureGdalMemory()
{
    const double gridBytes = double(cells_) * 4.0 * double(maxLayers + 14);
    report_.add({"resident memory of GDAL, loaded for GeoTIFFs", "", megabytes(gdalResidentBytes_),
                 "grids at the limits: " + megabytes(gridBytes),
                 formatText("%+.1f %%", gdalResidentBytes_ / gridBytes * 100.0), ""});
    const double peak = peakMemoryBytes();
    report_.add({"peak memory of the process with the GeoTIFF figures", "", megabytes(peak),
                 "grids at the limits: " + megabytes(gridBytes),
                 formatText("%+.1f %%", (peak / gridBytes - 1.0) * 100.0), ""});
}

// The time of a memcpy of `bytes` (as many bytes read, as many written) on
// the threads, split into the rows of the grid: the best of a number of
// copies. copyRate counts the bytes read and written.
double memcpySeconds(const RunThreads& threads, std::size_t bytes, int repetitions)
{
    return double(2 * bytes) / copyRate(threads, 2 * bytes, repetitions);
}

// The allocation pass at its hardest: an area of its own
// (StudyShape::hardestAllocation, 30 driving factors) in which every cell
// competes in every pass under conversion codes of driving factors and ages,
// with deviation limits of 0, so that its year would run all its passes. A
// span of passes after the year's preparation, each with its balancing, as
// the run makes them, on each thread count; beside it a plain argmax over
// the same 10 suitability grids (compiled with -march=native) on the same
// threads and row split, and a memcpy of the bytes the pass reads. Runs last,
// after the figures of memory, in grids of its own, freed at the end.
void Benchmark::measureHardestPass(const fs::path& folder)
{
    constexpr int passes = 500;
    constexpr int turns = 3;
    fs::create_directories(folder);
    const std::unique_ptr<ModelState> owned = std::make_unique<ModelState>();
    ModelState& h = *owned;
    h.studyFolder = folder.string();
    h.outputFolder = folder.string();
    progress("building the area of the hardest allocation pass");
    StudyShape shape;
    shape.drivers = 30;
    shape.locationSpecific = false;
    shape.hardestAllocation = true;
    buildStudyArea(h, shape);
    h.maxAverageDeviation = 0.0f;
    h.maxIndividualDeviation = 0.0f;
    const AreaSummary area = summarizeArea(h);
    openLog(h);
    const NeighborhoodSettings settings = neighborhoodSettings(h, 1);
    {
        std::ofstream file(studyPath(h, "neighmat.txt"), std::ios::binary);
        file << settings.text;
    }
    const NeighborhoodKernels kernels = readNeighborhoodSettings(h, h, h);
    h.threads.setCount(cores_);
    calculateNeighborhood(h, h, h, h, h, kernels);
    calculateSuitability(h, h, h, h, h);
    setDemandDirections(h, h, h, h);
    resetIterationVariables(h, h);
    const IterationState start(h);
    const int types = h.numLandUseTypes;
    const std::size_t cells = std::size_t(h.numRows) * std::size_t(h.numCols);

    // What makes the area the hardest: no cell kept by the preparation, and
    // conversions from one type to another only under codes of driving
    // factors (2 to 99) and of ages (above 100, below -100).
    AllocationCache cache;
    prepareAllocation(h, h, h, h, h, h, cache);
    std::int64_t keptCells = 0;
    for (int k = 0; k < maxLandUseTypes; ++k) keptCells += cache.constantTypeCount[k];
    bool codesThroughout = true;
    int zoningCodes = 0, ageCodes = 0;
    for (int from = 0; from < types; ++from)
        for (int to = 0; to < types; ++to) {
            const int c = h.conversionMatrix[from][to];
            if (from == to) {
                codesThroughout = codesThroughout && c == 1;
            } else if (c > 1 && c < 100) {
                ++zoningCodes;
                const float* zoning = h.driverLayers[c - h.lowestDriverNumber].data();
                codesThroughout = codesThroughout && std::all_of(zoning, zoning + cells, [](float v) {
                                      return v == 0.0f || v == 1.0f;
                                  });
            } else if ((c > 100 && c < 1000) || c < -100) {
                ++ageCodes;
            } else {
                codesThroughout = false;
            }
        }
    report_.check("hardest pass: every cell of the area competes in every pass (" + std::to_string(area.allocated) +
                      " allocated, " + std::to_string(keptCells) + " kept by the preparation)",
                  area.allocated == long(cells) && keptCells == 0);
    report_.check("hardest pass: every conversion to another type under a zoning map of 0 and 1 (" +
                      std::to_string(zoningCodes) + " codes) or an age rule (" + std::to_string(ageCodes) + " codes)",
                  codesThroughout && zoningCodes > 0 && ageCodes > 0);

    // The span of passes, the thread counts taking turns; the same result on
    // every thread count, and the year never done within the span.
    progress("hardest allocation pass, " + std::to_string(passes) + " passes on " + threadList());
    // count passes, each with its balancing, as a run makes them; whether
    // the year would run on after every one of them.
    const auto makePasses = [&](int count) {
        bool runsOn = true;
        for (int i = 0; i < count; ++i) {
            ++h.iterationCount;
            allocateCells(h, h, h, h, h, h, cache);
            balanceDemand(h, h, h, h, h, cache);
            runsOn = needsAnotherPass(h, h) && runsOn;
        }
        return runsOn;
    };
    bool runsOn = true;
    std::vector<PassResult> ends;
    const std::vector<double> spanSeconds = bestTimesByThreads(
        h.threads, threadCounts_, turns,
        [&] {
            start.restore(h);
            prepareAllocation(h, h, h, h, h, h, cache);
        },
        [&] { runsOn = makePasses(passes) && runsOn; },
        [&](std::size_t) { ends.emplace_back(h); });
    report_.check("hardest pass: the year runs on after each of the " + std::to_string(passes) +
                      " passes (its deviation limits are never met)",
                  runsOn);
    report_.check("hardest pass: the same land use, areas, iteration variables and deviations after " +
                      std::to_string(passes) + " passes on " + threadList(),
                  std::all_of(ends.begin(), ends.end(), [&](const PassResult& r) { return r == ends.front(); }));

    // The argmax over the same grids, on the same threads and row split,
    // checked against a scalar loop.
    IntGrid argmax;
    if (!argmax.allocate(h.numRows, h.numCols)) throw std::runtime_error("no memory for the argmax");
    std::vector<int> expected(cells);
    const float* grids[maxLandUseTypes] = {};
    for (int t = 0; t < types; ++t) grids[t] = h.suitability[t].data();
    for (std::size_t i = 0; i < cells; ++i) {
        int best = 0;
        for (int t = 1; t < types; ++t)
            if (grids[t][i] > grids[best][i]) best = t;
        expected[i] = best;
    }
    const long cols = h.numCols;
    progress("argmax over the " + std::to_string(types) + " suitability grids on " + threadList());
    const std::vector<double> argmaxSeconds = bestTimesByThreads(
        h.threads, threadCounts_, 20, [&] { std::fill(argmax.data(), argmax.data() + cells, -1); },
        [&] {
            parallelRows(h.threads, h.numRows, [&](int first, int end, int) {
                argmaxCells(grids, types, long(first) * cols, long(end) * cols, argmax.data());
            });
        },
        [&](std::size_t i) {
            report_.check("argmax over the " + std::to_string(types) + " suitability grids (-march=native), " +
                              std::to_string(threadCounts_[i]) +
                              (threadCounts_[i] == 1 ? " thread" : " threads") + ", against a scalar loop",
                          std::memcmp(argmax.data(), expected.data(), cells * sizeof(int)) == 0);
        });

    // The bytes the pass reads at a cell: its code, the suitability of every
    // type and the land use it replaces; it writes 4.
    const std::size_t readPerCell = sizeof(std::uint32_t) + std::size_t(types) * sizeof(float) + sizeof(int);
    const std::size_t readBytes = cells * readPerCell;
    progress("memcpy of " + megabytes(double(readBytes)) + " on " + threadList());
    std::vector<double> copySeconds;
    for (int threads : threadCounts_) {
        h.threads.setCount(threads);
        copySeconds.push_back(memcpySeconds(h.threads, readBytes, 20));
    }

    for (std::size_t i = 0; i < threadCounts_.size(); ++i) {
        const double pass = spanSeconds[i] / passes;
        report_.add({"hardest allocation pass with its balancing (best of " + std::to_string(turns) + " spans of " +
                         std::to_string(passes) + " passes)",
                     std::to_string(threadCounts_[i]), duration(pass),
                     "argmax over the 10 suitability grids (-march=native): " + duration(argmaxSeconds[i]),
                     times(pass / argmaxSeconds[i]) + " the argmax's time",
                     pass <= 2.0 * argmaxSeconds[i] ? "<= 2x: met" : "<= 2x: MISSED"});
    }
    for (std::size_t i = 0; i < threadCounts_.size(); ++i) {
        const double pass = spanSeconds[i] / passes;
        report_.add({"hardest pass as bytes read (" + std::to_string(readPerCell) + " B a cell, " +
                         megabytes(double(readBytes)) + " a pass)",
                     std::to_string(threadCounts_[i]), rate(double(readBytes) / pass),
                     "memcpy of the same bytes: " + duration(copySeconds[i]),
                     times(pass / copySeconds[i]) + " the copy's time", ""});
    }
    // The pass forced onto each instruction set it is built for that the
    // processor runs, on 1 thread: the same result on each, and its time
    // beside the widest's.
    const std::vector<InstructionSet> sets = passInstructionSets();
    const InstructionSet widest = passInstructionSet();
    constexpr int setPasses = 100;
    h.threads.setCount(1);
    const auto spanOn = [&](const InstructionSet& set, PassResult* result) {
        forcePassInstructionSet(set.id);
        const double seconds = bestTime(
            turns,
            [&] {
                start.restore(h);
                prepareAllocation(h, h, h, h, h, h, cache);
            },
            [&] { makePasses(setPasses); });
        *result = PassResult(h);
        forcePassInstructionSet(0);
        return seconds / setPasses;
    };
    progress("hardest allocation pass on each instruction set, " + std::to_string(setPasses) + " passes, 1 thread");
    PassResult widestResult(h);
    const double widestPass = spanOn(widest, &widestResult);
    for (const InstructionSet& set : sets) {
        PassResult result(h);
        const double pass = set.id == widest.id ? widestPass : spanOn(set, &result);
        if (set.id != widest.id)
            report_.check(std::string("hardest pass: the same land use, areas, iteration variables and deviations after ") +
                              std::to_string(setPasses) + " passes on " + set.name + " as on " + widest.name,
                          result == widestResult);
        report_.add({std::string("hardest allocation pass on ") + set.name + (set.id == widest.id ? " (picked)" : ""),
                     "1", duration(pass), std::string("on ") + widest.name + ": " + duration(widestPass),
                     times(pass / widestPass) + " its time", ""});
    }

    hardestArea_ = "The hardest allocation pass: " + std::to_string(h.numRows) + " x " + std::to_string(h.numCols) +
                   " cells, all of them allocated and competing, " + std::to_string(types) + " land-use types, " +
                   std::to_string(h.numDrivers) + " driving factors; conversions to another type under " +
                   std::to_string(zoningCodes) + " zoning codes and " + std::to_string(ageCodes) +
                   " age codes; deviation limits of 0. Its pass and the argmax read " + std::to_string(readPerCell) +
                   " and " + std::to_string(std::size_t(types) * sizeof(float)) + " bytes a cell.";
    closeLog(h);
}

int Benchmark::run()
{
    const Clock::time_point begin = Clock::now();
    const std::string loadAtStart = loadAverage();
    std::fprintf(stderr, "orvane-bench: %s, %u cores; load average %s\n", machineModel().c_str(),
                 std::thread::hardware_concurrency(), loadAtStart.c_str());
    if (buildWarning) std::fprintf(stderr, "%s\n", buildWarning);

    std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    const fs::path directory = pattern;
    // Every file of the benchmark is read and written in that folder.
    state_.studyFolder = directory.string();
    state_.outputFolder = directory.string();

    measureCopy();

    progress("building the study area");
    const Clock::time_point buildStart = Clock::now();
    buildStudyArea(state_);
    progress("built in " + duration(secondsSince(buildStart)));
    const AreaSummary area = summarizeArea(state_);
    openLog(state_);
    setDemandDirections(state_, state_, state_, state_);
    resetIterationVariables(state_, state_);

    measureNeighborhood(24, 120);
    measureNeighborhood(1, 1);
    measureSuitability();
    measureAllocation();
    measureRasterOutput();
    measureRasterInput();
    measureMemory();
    measureGeoTiff();
    measureGdalMemory();
    closeLog(state_);
    measureHardestPass(directory / "hardest");

    fs::remove_all(directory);

    std::printf("Orvane benchmark, %s\n", today().c_str());
    if (buildWarning) std::printf("%s\n", buildWarning);
    std::printf("Machine: %s, %u cores (nproc); load average %s at the start, %s at the end.\n", machineModel().c_str(),
                std::thread::hardware_concurrency(), loadAtStart.c_str(), loadAverage().c_str());
    std::printf("Study area: %d x %d cells (%ld allocated, %ld fixed, %ld outside), %d land-use types, %d driving "
                "factors, %d grid layers.\n",
                state_.numRows, state_.numCols, area.allocated, area.fixed, area.outside, state_.numLandUseTypes,
                state_.numDrivers, state_.layerCount);
    std::printf("Times are the best of several runs (the runs on different thread counts take turns); the "
                "literal references run on 1 thread.\n"
                "The benchmark's own buffers add at most %s to the peak memory.\n\n",
                megabytes(double(scratchBytes_)).c_str());
    report_.print(stdout);
    if (!hardestArea_.empty()) std::printf("\n%s\n", hardestArea_.c_str());
    std::printf("\nTotal time of the benchmark: %s.\n", duration(secondsSince(begin)).c_str());
    return report_.failed() ? 1 : 0;
}

} // namespace

} // namespace orvane::bench

int main()
{
    try {
        orvane::bench::Benchmark benchmark;
        return benchmark.run();
    } catch (const orvane::Error& error) {
        std::fprintf(stderr, "orvane-bench: the engine ended the run: %s\n", error.message().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-bench: %s\n", e.what());
        return 1;
    }
}
