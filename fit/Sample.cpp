#include "fit/Sample.h"

#include "model/Codes.h"

#include <algorithm>
#include <random>

namespace orvane {

ChangeableCells changeableCells(const StudyMaps& maps, const std::vector<int>& candidates)
{
    ChangeableCells cells;
    const std::int32_t count = std::int32_t(maps.numRows) * maps.numCols;
    const int* region = maps.region->data();
    const int* landUse = maps.landUse->data();
    for (std::int32_t cell = 0; cell < count; ++cell) {
        if (region[cell] != 0 || landUse[cell] < 0 || landUse[cell] >= maps.numLandUseTypes) continue;
        ++cells.changeable;
        bool complete = true;
        for (int driver : candidates)
            if (driverValue(maps, driver, cell) == float(noData)) complete = false;
        if (complete) cells.usable.push_back(cell);
        else ++cells.missing;
    }
    return cells;
}

std::vector<std::int32_t> drawSample(const std::vector<std::int32_t>& pool, std::size_t count, std::uint64_t seed)
{
    if (count >= pool.size()) return pool;
    // A partial Fisher-Yates shuffle with 64-bit draws of the Mersenne
    // twister, whose sequence the standard fixes; a draw in [0, range) by
    // rejection, not by a distribution class whose algorithm varies.
    std::mt19937_64 generator(seed);
    std::vector<std::int32_t> cells = pool;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t range = cells.size() - i;
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
        std::uint64_t draw;
        do draw = generator();
        while (draw >= limit);
        std::swap(cells[i], cells[i + std::size_t(draw % range)]);
    }
    cells.resize(count);
    std::sort(cells.begin(), cells.end());
    return cells;
}

} // namespace orvane
