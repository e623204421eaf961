/*
 * Picks the cells a fit learns from. changeableCells finds the cells open to change and sets aside
 * those with -9999 in a candidate driver. The draw functions then take subsets of a pool of cells
 * from a seed. Every draw runs through the same Shuffle, so the same seed and pool give the same
 * cells. drawSample takes the first count cells, drawSpacedSample skips cells near ones already
 * taken, and balancedSample evens out the two classes through drawSample.
 */
#include "fit/Sample.h"

#include "model/Codes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orvane {

ChangeableCells changeableCells(const StudyMaps& maps, const std::vector<int>& candidates)
{
    ChangeableCells cells;
    const std::int32_t count = std::int32_t(maps.numRows) * maps.numCols;
    const int* region = maps.region->data();
    const int* landUse = maps.landUse->data();
    for (std::int32_t cell = 0; cell < count; ++cell) {
        // Cells with a region code other than 0, or a land-use value outside 0 to numLandUseTypes
        // - 1, are neither changeable nor counted.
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

namespace {

// A partial Fisher-Yates shuffle with 64-bit draws of the Mersenne twister,
// whose sequence the standard fixes; a draw in [0, range) by rejection, not
// by a distribution class whose algorithm varies between libraries. next()
// gives the cells of the pool in shuffled order.
class Shuffle {
public:
    Shuffle(const std::vector<std::int32_t>& pool, std::uint64_t seed) : generator_(seed), cells_(pool) {}
    bool done() const { return next_ == cells_.size(); }
    std::int32_t next()
    {
        const std::uint64_t range = cells_.size() - next_;
        // Draws at or above limit are thrown away, so draw % range is uniform. For range 2, limit
        // is UINT64_MAX - 1, which leaves an even number of draws and equal odds for 0 and 1.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
        std::uint64_t draw;
        do draw = generator_();
        while (draw >= limit);
        // Moves the chosen cell into place next_, so the first next_ entries are the cells drawn
        // so far. next() must not be called once done(), because range would then be 0.
        std::swap(cells_[next_], cells_[next_ + std::size_t(draw % range)]);
        return cells_[next_++];
    }

private:
    std::mt19937_64 generator_;
    std::vector<std::int32_t> cells_;
    std::size_t next_ = 0;
};

} // namespace

std::vector<std::int32_t> drawSample(const std::vector<std::int32_t>& pool, std::size_t count, std::uint64_t seed)
{
    // When count covers the pool, the pool is returned as given, without a shuffle or a sort.
    if (count >= pool.size()) return pool;
    Shuffle shuffle(pool, seed);
    std::vector<std::int32_t> cells;
    cells.reserve(count);
    while (cells.size() < count) cells.push_back(shuffle.next());
    std::sort(cells.begin(), cells.end());
    return cells;
}

std::vector<std::int32_t> drawSpacedSample(const std::vector<std::int32_t>& pool, std::size_t count,
                                           std::uint64_t seed, int numRows, int numCols, double minDistance)
{
    // The offsets of the cells closer than minDistance.
    std::vector<std::pair<int, int>> near;
    // With minDistance 1.5, reach is 2 and the offsets with squared length below 2.25 are the 3 by
    // 3 block, the cell itself included. With a minDistance of 0, no offsets are found and every
    // cell is taken.
    const int reach = int(std::ceil(minDistance));
    for (int dr = -reach; dr <= reach; ++dr)
        for (int dc = -reach; dc <= reach; ++dc)
            if (double(dr * dr + dc * dc) < minDistance * minDistance) near.emplace_back(dr, dc);
    // taken is indexed by cell number, so every cell of the pool must be below numRows * numCols.
    std::vector<std::uint8_t> taken(std::size_t(numRows) * std::size_t(numCols), 0);
    Shuffle shuffle(pool, seed);
    std::vector<std::int32_t> cells;
    // Returns fewer than count cells when the pool runs out first.
    while (cells.size() < count && !shuffle.done()) {
        const std::int32_t cell = shuffle.next();
        const int row = cell / numCols;
        const int col = cell % numCols;
        bool free = true;
        for (const auto& [dr, dc] : near) {
            const int r = row + dr, c = col + dc;
            if (r >= 0 && r < numRows && c >= 0 && c < numCols && taken[std::size_t(r) * std::size_t(numCols) + std::size_t(c)]) {
                free = false;
                break;
            }
        }
        if (!free) continue;
        taken[std::size_t(cell)] = 1;
        cells.push_back(cell);
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

std::vector<std::int32_t> balancedSample(const std::vector<std::int32_t>& sample, const std::vector<bool>& present,
                                         std::uint64_t seed)
{
    std::vector<std::int32_t> presences, absences;
    // present runs parallel to sample, and its entry i is the class of sample[i].
    for (std::size_t i = 0; i < sample.size(); ++i) (present[i] ? presences : absences).push_back(sample[i]);
    // On equal sizes the presences count as the smaller class. With 30 presences and 970 absences,
    // the result is 30 presences plus 30 drawn absences. If either class is empty, the result is
    // empty.
    std::vector<std::int32_t> cells = presences.size() <= absences.size() ? presences : absences;
    const std::vector<std::int32_t>& larger = presences.size() <= absences.size() ? absences : presences;
    const std::vector<std::int32_t> drawn = drawSample(larger, cells.size(), seed);
    cells.insert(cells.end(), drawn.begin(), drawn.end());
    std::sort(cells.begin(), cells.end());
    return cells;
}

} // namespace orvane
