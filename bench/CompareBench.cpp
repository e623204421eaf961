// orvane-compare-bench: the comparison of orvane-compare at the limits of
// the model.
//
// Three land-use maps of 1440 x 1070 cells and 10 types (an initial map of
// patches, a reference and a simulation that each change a tenth of it,
// partly in the same places), a region map with cells outside the study
// area and fixed cells. Measured:
// 1. the comparison in memory with the initial map and five resolutions
//    (1, 2, 4, 8, 16), as orvane-compare makes it, against the target of
//    100 ms;
// 2. the same from the text grids on disk: the three maps and the region
//    map read as orvane-compare reads them, then compared.
// The confusion matrix is checked against a plain count of the cells, and
// the agreement at factor 1 against the overall agreement. Prints one
// table; exit status 1 when a check fails.

#include "compare/Comparison.h"
#include "compare/Maps.h"
#include "io/RasterFile.h"
#include "model/ModelState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int rows = orvane::maxRows;
constexpr int cols = orvane::maxCols;
constexpr int types = orvane::maxLandUseTypes;
constexpr int runs = 7;
constexpr double targetMilliseconds = 100.0;

// Patches of 40 x 40 cells of one type, each cell changed to another type
// with probability p, by a generator of its own.
void drawMaps(orvane::IntGrid& initial, orvane::IntGrid& reference, orvane::IntGrid& simulated,
              orvane::IntGrid& region)
{
    std::mt19937_64 generator(20150505);
    std::uniform_int_distribution<int> type(0, types - 1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<int> patchType(std::size_t((rows / 40 + 1) * (cols / 40 + 1)));
    for (int& t : patchType) t = type(generator);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int patch = (r / 40) * (cols / 40 + 1) + c / 40;
            const int start = patchType[std::size_t(patch)];
            int& code = region[r][c];
            code = 0;
            if (r < 60 || c < 40) code = orvane::outsideCode;
            else if ((r / 100 + c / 100) % 7 == 0) code = orvane::fixedCode;
            initial[r][c] = code == orvane::outsideCode ? orvane::noData : start;
            reference[r][c] = initial[r][c];
            simulated[r][c] = initial[r][c];
            if (code != 0) continue;
            const double u = uniform(generator);
            const int to = (start + 1 + int(uniform(generator) * (types - 1))) % types;
            if (u < 0.05) {
                reference[r][c] = to;
                simulated[r][c] = to;
            } else if (u < 0.10) {
                reference[r][c] = to;
            } else if (u < 0.15) {
                simulated[r][c] = type(generator);
            }
        }
}

} // namespace

int main()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    std::printf("warning: not an optimised build without sanitizers; the figures mean little\n");
#endif
    orvane::IntGrid initial, reference, simulated, region;
    for (orvane::IntGrid* grid : {&initial, &reference, &simulated, &region}) grid->allocate(rows, cols);
    drawMaps(initial, reference, simulated, region);

    orvane::ComparedMaps maps;
    maps.numTypes = types;
    maps.reference = &reference;
    maps.simulated = &simulated;
    maps.initial = &initial;
    maps.region = &region;
    maps.referenceName = "reference";
    maps.simulatedName = "simulated";
    maps.initialName = "initial";
    const std::vector<int> resolutions = {1, 2, 4, 8, 16};

    bool ok = true;
    double best = 1e30;
    orvane::Comparison comparison;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        comparison = orvane::compareMaps(maps, resolutions);
        best = std::min(best, millisecondsSince(start));
    }

    // The checks: a plain count of the cells, and factor 1.
    std::vector<std::int64_t> confusion(std::size_t(types * types), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (region[r][c] != orvane::outsideCode && reference[r][c] >= 0 && simulated[r][c] >= 0 &&
                initial[r][c] >= 0)
                ++confusion[std::size_t(reference[r][c] * types + simulated[r][c])];
    if (confusion != comparison.confusion) {
        std::printf("FAILED: the confusion matrix differs from a plain count of the cells\n");
        ok = false;
    }
    if (comparison.resolutions.empty() || comparison.resolutions[0].agreement != comparison.agreement) {
        std::printf("FAILED: the agreement at factor 1 differs from the overall agreement\n");
        ok = false;
    }

    // From the files: the maps written as text grids with headers, read and
    // compared as the command does it (outside a study: --types 10).
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("orvane-compare-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    double bestFromFiles = 1e30;
    {
        static orvane::ModelState writer;
        writer.numRows = rows;
        writer.numCols = cols;
        writer.outputSwitch = 1;
        writer.gridCellSize = 100.0f;
        writer.outputFolder = directory.string();
        const std::pair<const char*, const orvane::IntGrid*> files[] = {
            {"initial.asc", &initial}, {"reference.asc", &reference}, {"simulated.asc", &simulated},
            {"region.asc", &region}};
        for (const auto& [name, grid] : files)
            if (!orvane::writeRasterFile(writer, name, *grid, orvane::ValueFormat::landUse)) {
                std::printf("FAILED: cannot write %s\n", name);
                ok = false;
            }
        orvane::ComparisonFiles names;
        names.reference = (directory / "reference.asc").string();
        names.simulated = (directory / "simulated.asc").string();
        names.initial = (directory / "initial.asc").string();
        names.region = (directory / "region.asc").string();
        names.numTypes = types;
        for (int run = 0; ok && run < 3; ++run) {
            static orvane::ModelState state;
            orvane::clearForNewRun(state);
            static orvane::LoadedMaps loaded;
            const Clock::time_point start = Clock::now();
            orvane::loadComparedMaps(state, names, loaded);
            const orvane::Comparison fromFiles = orvane::compareMaps(loaded.compared(), resolutions);
            bestFromFiles = std::min(bestFromFiles, millisecondsSince(start));
            if (fromFiles.confusion != comparison.confusion) {
                std::printf("FAILED: the maps read back give another confusion matrix\n");
                ok = false;
            }
        }
    }
    std::filesystem::remove_all(directory);

    std::printf("orvane-compare-bench: %d x %d cells, %d types, %lld cells compared\n", rows, cols, types,
                static_cast<long long>(comparison.cells));
    std::printf("| figure | time | target |\n|---|---|---|\n");
    std::printf("| comparison with the initial map and resolutions 1, 2, 4, 8, 16, in memory | %.1f ms | < %.0f ms (%s) |\n",
                best, targetMilliseconds, best < targetMilliseconds ? "met" : "missed");
    std::printf("| the same with the four text grids read | %.1f ms | |\n", bestFromFiles);
    std::printf("agreement %.4f, figure of merit %.4f, agreement in blocks of 16: %.4f\n", comparison.agreement,
                comparison.figureOfMerit.value_or(0.0), comparison.resolutions.back().agreement);
    return ok ? 0 : 1;
}
