// orvane-size-bench: the engine on synthetic study areas of 1, 4, 16 and 64
// million cells (10 land-use types, 20 driving factors, neighbourhood
// layers), each in a process of its own so that its peak memory is its own.
// Every figure is set beside a plain copy of the same bytes on the same
// threads, and given per cell, so that the cost per cell can be seen to stay
// flat as the area grows.
//
//   orvane-size-bench [--sizes 1,4,16,64]   sizes in millions of cells
//   orvane-size-bench --write-study SIDE DIRECTORY [YEARS]
//   orvane-size-bench --write-study ROWSxCOLS DIRECTORY [YEARS]
//                                           a study area of SIDE x SIDE (or
//                                           ROWS x COLS) cells as input files,
//                                           for orvane-run; YEARS simulated
//                                           years (1 to 20, default 1)

#include "bench/StudyAreaAtLimits.h"
#include "bench/Timing.h"
#include "engine/Allocation.h"
#include "engine/Balancing.h"
#include "engine/Neighborhood.h"
#include "engine/Parallel.h"
#include "engine/Suitability.h"
#include "io/Folders.h"
#include "io/RasterFile.h"
#include "model/Grids.h"
#include "model/Log.h"
#include "run/Simulation.h"
#include "runner/TerminalFrontend.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The temporary folder every file of the sweep is written into and read from.
std::string workFolder;

namespace fs = std::filesystem;
using namespace orvane;
using bench::bestTime;
using bench::Clock;
using bench::secondsSince;

// A study area of the sweep into s: 10 types, 20 driving factors, no
// location-specific layers, rows x cols cells (0: the limits of the model),
// with the deviation limits of the bundled example: 0.5 % on average, 2 %
// for any type.
void buildSweepArea(ModelState& s, int rows, int cols)
{
    bench::StudyShape shape;
    if (rows > 0) shape.rows = rows;
    if (cols > 0) shape.cols = cols;
    shape.drivers = 20;
    shape.locationSpecific = false;
    bench::buildStudyArea(s, shape);
    s.maxAverageDeviation = 0.5f;
    s.maxIndividualDeviation = 2.0f;
}

// The 3 x 3 kernels of the neighbourhood settings, as the run takes them
// from neighmat.txt.
NeighborhoodKernels kernelsOf(const bench::NeighborhoodSettings& settings, int types)
{
    NeighborhoodKernels kernels;
    kernels.reach = 1;
    kernels.ofType.resize(std::size_t(types));
    for (int t = 0; t < types; ++t) {
        int i = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                kernels.ofType[std::size_t(t)].push_back({dr, dc, settings.kernels[std::size_t(t)][std::size_t(i++)]});
    }
    return kernels;
}

std::string duration(double seconds)
{
    char text[32];
    if (seconds < 1.0) std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    else std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

// One line of the table.
void printRow(int millions, const std::string& figure, const std::string& threads, double seconds, double cells,
              double copySeconds)
{
    std::printf("| %d M | %s | %s | %s | %.2f ns | %s | %.2fx |\n", millions, figure.c_str(), threads.c_str(),
                duration(seconds).c_str(), seconds / cells * 1e9, duration(copySeconds).c_str(),
                seconds / copySeconds);
    std::fflush(stdout);
}

// The small tables a pass and its balancing change, so that a pass can be
// repeated from the same start.
struct PassStart {
    YearState year;
    std::mt19937 random;

    explicit PassStart(const ModelState& s) : year(s), random(s.random) {}
    void restore(ModelState& s) const
    {
        static_cast<YearState&>(s) = year;
        s.random = random;
    }
};

// Seconds for a plain copy of `bytes` bytes on the current threads, at the
// rate measured (measure) by copying every layer of the study, row by row,
// into one grid of the same size: far more bytes than any cache holds, as
// the figures move.
class Copy {
  public:
    explicit Copy(const ModelState& s) : s_(s) { to_.allocate(s.numRows, s.numCols); }
    void measure()
    {
        const double bytes = double(to_.size()) * sizeof(float) * double(s_.layerCount);
        const double seconds = bestTime(3, [] {}, [&] {
            for (int layer = 0; layer < s_.layerCount; ++layer) {
                const FloatGrid& from = s_.driverLayers[layer];
                parallelRows(s_.threads, from.rows(), [&](int first, int end, int) {
                    std::memcpy(to_[first], from[first], std::size_t(end - first) * std::size_t(from.cols()) * sizeof(float));
                });
            }
        });
        rate_ = bytes / seconds;
    }
    double seconds(double bytes) const { return bytes / rate_; }

  private:
    const ModelState& s_;
    FloatGrid to_;
    double rate_ = 0.0;
};

// Measures one size; runs in a child process.
void measure(int millions)
{
    const int side = int(std::lround(std::sqrt(double(millions) * 1e6)));
    static ModelState s;
    const Clock::time_point buildStart = Clock::now();
    buildSweepArea(s, side, side);
    s.studyFolder = workFolder;
    s.outputFolder = workFolder;
    std::fprintf(stderr, "orvane-size-bench: %d x %d cells built in %s\n", side, side,
                 duration(secondsSince(buildStart)).c_str());
    const double cells = double(side) * double(side);
    const int types = s.numLandUseTypes;

    // The neighbourhood layers, 3 x 3 kernels.
    const bench::NeighborhoodSettings settings = bench::neighborhoodSettings(s, 1);
    const NeighborhoodKernels kernels = kernelsOf(settings, types);
    // The layers a suitability map reads: its driving factors and
    // neighbourhood layers, beside the region map.
    std::set<int> layersRead;
    for (int t = 0; t < types; ++t) {
        for (int k = 0; k < s.regressionFactorCount[0][t]; ++k) layersRead.insert(s.regressionFactor[0][t][k]);
        for (int k = 0; k < s.neighborhoodFactorCount[0][t]; ++k) layersRead.insert(s.neighborhoodFactor[0][t][k]);
    }

    Copy copy(s);
    for (int threads : {1, 2}) {
        s.threads.setCount(threads);
        const std::string threadText = std::to_string(threads);
        copy.measure();

        const double neighbourhood =
            bestTime(3, [] {}, [&] { calculateNeighborhood(s, s, s, s, s, kernels); });
        printRow(millions, "neighbourhood layers, 3 x 3", threadText, neighbourhood, cells,
                 copy.seconds(cells * 4.0 * (2 + types)));

        const double suitability = bestTime(3, [] {}, [&] { calculateSuitability(s, s, s, s, s); });
        printRow(millions, "suitability maps", threadText, suitability, cells,
                 copy.seconds(cells * 4.0 * double(layersRead.size() + 1 + std::size_t(types))));

        resetIterationVariables(s, s);
        setDemandDirections(s, s, s, s);
        const PassStart start(s);
        AllocationCache cache;
        prepareAllocation(s, s, s, s, s, s, cache);
        const double passBytes = cells * (4.0 * types + 4.0 + 4.0);
        const double pass = bestTime(
            5, [&] { start.restore(s); },
            [&] {
                ++s.iterationCount;
                allocateCells(s, s, s, s, s, s, cache);
                balanceDemand(s, s, s, s, s, cache);
            });
        printRow(millions, "allocation pass with its balancing", threadText, pass, cells, copy.seconds(passBytes));

        if (threads == 2) {
            start.restore(s);
            const Clock::time_point begin = Clock::now();
            prepareAllocation(s, s, s, s, s, s, cache);
            do {
                ++s.iterationCount;
                allocateCells(s, s, s, s, s, s, cache);
                balanceDemand(s, s, s, s, s, cache);
            } while (needsAnotherPass(s, s));
            const double year = secondsSince(begin);
            const int passes = s.iterationCount;
            printRow(millions, "a year to convergence, " + std::to_string(passes) + " passes" +
                                   (passes < maxIterations ? "" : " (NOT converged)"),
                     threadText, year, cells, copy.seconds(passBytes * passes));
            printRow(millions, "the same, per pass", threadText, year / passes, cells, copy.seconds(passBytes));

            // A map written and read back, as text grids.
            const auto fileBytes = [&](const char* name) { return double(fs::file_size(outputPath(s, name))); };
            const double writeLand =
                bestTime(2, [] {}, [&] { writeRasterFile(s, "cov_all.1", s.newLandUse, ValueFormat::landUse); });
            printRow(millions, "writing a land-use map", threadText, writeLand, cells,
                     copy.seconds(fileBytes("cov_all.1")));
            const double readLand = bestTime(2, [] {}, [&] { readRasterFile(s, "cov_all.1", s.landUse); });
            printRow(millions, "reading a land-use map", threadText, readLand, cells,
                     copy.seconds(fileBytes("cov_all.1")));
            const double writeProbability = bestTime(
                2, [] {}, [&] { writeRasterFile(s, "prob1_0.1", s.suitability[0], ValueFormat::probability); });
            printRow(millions, "writing a probability map", threadText, writeProbability, cells,
                     copy.seconds(fileBytes("prob1_0.1")));
            const double readProbability =
                bestTime(2, [] {}, [&] { readRasterFile(s, "prob1_0.1", s.suitability[1]); });
            printRow(millions, "reading a probability map", threadText, readProbability, cells,
                     copy.seconds(fileBytes("prob1_0.1")));
        }
    }
}

// The terminal front end of orvane-run, progress on, with the time of the
// first and the last iteration event it is given.
class TimedFrontend : public TerminalFrontend {
  public:
    explicit TimedFrontend(std::FILE* out) : TerminalFrontend(false, out) {}
    void iterationProgress(const IterationProgress& progress) override
    {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (firstIteration_ == 0) {
            firstIteration_ = progress.iteration;
            first_ = now;
        }
        lastIteration_ = progress.iteration;
        last_ = now;
        TerminalFrontend::iterationProgress(progress);
    }
    // Seconds a pass between the first and the last iteration event.
    double secondsPerPass() const
    {
        return lastIteration_ > firstIteration_
                   ? std::chrono::duration<double>(last_ - first_).count() / double(lastIteration_ - firstIteration_)
                   : 0.0;
    }
    int passes() const { return lastIteration_; }

  private:
    int firstIteration_ = 0;
    int lastIteration_ = 0;
    std::chrono::steady_clock::time_point first_, last_;
};

// A year of a run through runSimulation, as orvane-run makes it (progress
// on, to /dev/null), against the same passes made in memory: the study area
// at the limits with 20 driving factors, written as input files. Runs in a
// child process.
void measureRun()
{
    static ModelState s;
    buildSweepArea(s, 0, 0);
    s.endYear = s.startYear + 1;
    const double cells = double(s.numRows) * double(s.numCols);
    const bench::NeighborhoodSettings settings = bench::neighborhoodSettings(s, 1);
    const fs::path folder = fs::path(workFolder) / "run";
    fs::create_directory(folder);
    s.studyFolder = folder.string();
    s.outputFolder = folder.string();
    bench::writeStudyFiles(s, settings);

    // The year in memory, as the run makes it: neighbourhood, suitability,
    // demand directions, then the passes to convergence.
    s.threads.setCount(2);
    const NeighborhoodKernels kernels = kernelsOf(settings, s.numLandUseTypes);
    calculateNeighborhood(s, s, s, s, s, kernels);
    calculateSuitability(s, s, s, s, s);
    resetIterationVariables(s, s);
    setDemandDirections(s, s, s, s);
    const PassStart start(s);
    AllocationCache cache;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    static ModelState runState;
    RunInputs inputs;
    inputs.studyFolder = folder.string();
    inputs.demandFile = "demand.in1";
    inputs.regionFile = "region.fil";
    inputs.threads = 2;

    // The best of three of each, taking turns.
    double memoryPass = 1e300;
    double runPass = 1e300;
    int memoryPasses = 0;
    int runPasses = 0;
    for (int round = 0; round < 3; ++round) {
        start.restore(s);
        prepareAllocation(s, s, s, s, s, s, cache);
        const Clock::time_point begin = Clock::now();
        do {
            ++s.iterationCount;
            allocateCells(s, s, s, s, s, s, cache);
            balanceDemand(s, s, s, s, s, cache);
        } while (needsAnotherPass(s, s));
        memoryPasses = s.iterationCount;
        memoryPass = std::min(memoryPass, secondsSince(begin) / memoryPasses);

        TimedFrontend frontend(devnull);
        const RunOutcome outcome = runSimulation(runState, inputs, frontend);
        if (outcome.ending != RunEnding::completed)
            throw std::runtime_error("the run did not finish: " + outcome.message);
        runPasses = frontend.passes();
        runPass = std::min(runPass, frontend.secondsPerPass());
    }
    std::fclose(devnull);
    std::printf("| %dx%d | a pass of a run, end to end (runSimulation, progress on), %d passes | 2 | %s | %.2f ns | "
                "in memory: %s a pass (%d passes) | %.2fx (target <= 1.10x: %s) |\n",
                s.numRows, s.numCols, runPasses, duration(runPass).c_str(), runPass / cells * 1e9,
                duration(memoryPass).c_str(), memoryPasses, runPass / memoryPass,
                runPass <= 1.10 * memoryPass ? "met" : "MISSED");
    std::fflush(stdout);
}

std::vector<int> parseSizes(const char* text)
{
    std::vector<int> sizes;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 4096) return {};
        sizes.push_back(int(n));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return {};
    }
    return sizes;
}

} // namespace

// Writes a study area of rows x cols cells (10 types, 20 driving factors,
// neighbourhood layers of 3 x 3 cells, years 2020 to 2020 + years, each
// changing the demand as the first does: the areas of the size sweep) as the
// input files of a run into directory; beyond 1440 x 1070 cells, for a run
// with --large-grids.
int writeStudy(int rows, int cols, int years, const char* directory)
{
    static ModelState s;
    buildSweepArea(s, rows, cols);
    s.endYear = s.startYear + years;
    fs::create_directories(directory);
    s.studyFolder = directory;
    s.outputFolder = directory;
    bench::writeStudyFiles(s, bench::neighborhoodSettings(s, 1));
    std::fprintf(stderr, "orvane-size-bench: a study area of %d x %d cells, %d year%s, written into %s\n", rows, cols,
                 years, years == 1 ? "" : "s", directory);
    return 0;
}

// SIDE or ROWSxCOLS, each from 16 to 65536.
bool parseShape(const char* text, int& rows, int& cols)
{
    char* end = nullptr;
    const long first = std::strtol(text, &end, 10);
    long second = first;
    if (end != text && (*end == 'x' || *end == 'X')) {
        const char* rest = end + 1;
        second = std::strtol(rest, &end, 10);
        if (end == rest) return false;
    }
    if (end == text || *end != '\0' || first < 16 || second < 16 || first > 65536 || second > 65536) return false;
    rows = int(first);
    cols = int(second);
    return true;
}

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write-study") == 0) {
        int rows = 0, cols = 0;
        const int years = argc == 5 ? std::atoi(argv[4]) : 1;
        if (!parseShape(argv[2], rows, cols) || years < 1 || years > 20) {
            std::fprintf(stderr, "usage: orvane-size-bench --write-study SIDE|ROWSxCOLS DIRECTORY [YEARS (1 to 20)]\n");
            return 64;
        }
        return writeStudy(rows, cols, years, argv[3]);
    }
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    std::printf("warning: not an optimised build without sanitizers; the figures mean little\n");
#endif
    std::vector<int> sizes = {1, 4, 16, 64};
    if (argc == 3 && std::strcmp(argv[1], "--sizes") == 0) sizes = parseSizes(argv[2]);
    if (sizes.empty() || (argc != 1 && argc != 3)) {
        std::fprintf(stderr, "usage: orvane-size-bench [--sizes 1,4,16,64]\n");
        return 64;
    }

    std::string pattern = (fs::temp_directory_path() / "orvane-size-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "orvane-size-bench: cannot create a temporary directory\n");
        return 1;
    }
    const fs::path directory = pattern;
    workFolder = directory.string();

    std::printf("Size sweep: 10 land-use types, 20 driving factors, neighbourhood layers; each size in a process "
                "of its own.\n"
                "The copy is a plain copy of the same bytes on the same threads. Deviation limits 0.5 %% on average, 2 %% "
                "for any type.\n\n");
    std::printf("| cells | figure | threads | time | per cell | copy of the same bytes | x copy |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    // The run end to end first, before the large areas have passed through
    // the memory of the machine.
    const pid_t runChild = fork();
    if (runChild == 0) {
        try {
            measureRun();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvane-size-bench: the run end to end: %s\n", e.what());
            std::_Exit(1);
        }
        std::fflush(stdout);
        std::_Exit(0);
    }
    int runStatus = 0;
    if (runChild < 0 || waitpid(runChild, &runStatus, 0) != runChild || !WIFEXITED(runStatus) || WEXITSTATUS(runStatus) != 0) {
        std::printf("| run | FAILED | | | | | |\n");
        ok = false;
    }

    for (int millions : sizes) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                measure(millions);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orvane-size-bench: %d M cells: %s\n", millions, e.what());
                std::_Exit(1);
            }
            std::fflush(stdout);
            std::_Exit(0);
        }
        int status = 0;
        struct rusage usage {};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::printf("| %d M | FAILED | | | | | |\n", millions);
            ok = false;
            continue;
        }
        const int side = int(std::lround(std::sqrt(double(millions) * 1e6)));
        // 20 driving factors, 10 neighbourhood layers, 10 suitability grids,
        // four int grids and the engine's cell codes.
        const double gridBytes = double(side) * double(side) * 4.0 * (20 + 10 + 10 + 4 + 1);
        // Less the benchmark's own grid, into which the copies go.
        const double peak = double(usage.ru_maxrss) * 1024.0 - double(side) * double(side) * 4.0;
        std::printf("| %d M | peak memory (the benchmark's copy grid left out) | | %s | grids: %s | | %+.1f %% (target "
                    "<= +10 %%: %s) |\n",
                    millions, gigabytes(peak).c_str(), gigabytes(gridBytes).c_str(), (peak / gridBytes - 1.0) * 100.0,
                    peak <= 1.10 * gridBytes ? "met" : "MISSED");
        std::fflush(stdout);
    }
    fs::remove_all(directory);
    return ok ? 0 : 1;
}
