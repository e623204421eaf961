#pragma once

#include "model/Grid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// The maps a fit reads, as grids in memory.
struct StudyMaps {
    int numRows = 0;
    int numCols = 0;
    int numLandUseTypes = 0;
    const IntGrid* landUse = nullptr;
    const IntGrid* region = nullptr;
    // Driving factor N in drivers[N].
    std::vector<const FloatGrid*> drivers;
};

// The cells an allocation pass can change (region code 0 and a land-use
// type), as cell numbers row * numCols + col in cell order: usable holds
// those where none of the candidate drivers holds -9999; missing counts the
// others.
struct ChangeableCells {
    std::vector<std::int32_t> usable;
    std::size_t changeable = 0;
    std::size_t missing = 0;
};
ChangeableCells changeableCells(const StudyMaps& maps, const std::vector<int>& candidates);

// A draw of count cells of pool without replacement, the same for the same
// seed on every platform, in cell order. A count of pool.size() or more
// gives the whole pool.
std::vector<std::int32_t> drawSample(const std::vector<std::int32_t>& pool, std::size_t count, std::uint64_t seed);

// A draw as drawSample, thinned so that no two cells of it lie closer than
// minDistance cells (Euclidean distance between cell centres): the cells of
// the pool come in the order of a shuffle by seed, and a cell is taken when
// it is at minDistance or more from every cell taken before, until count
// cells are taken or the pool is spent. In cell order.
std::vector<std::int32_t> drawSpacedSample(const std::vector<std::int32_t>& pool, std::size_t count,
                                           std::uint64_t seed, int numRows, int numCols, double minDistance);

// Of sample, as many absences of the type as presences: all cells of the
// smaller class and a draw by seed of as many of the larger, in cell order.
std::vector<std::int32_t> balancedSample(const std::vector<std::int32_t>& sample, const std::vector<bool>& present,
                                         std::uint64_t seed);

// The value of driver at cell (a cell number).
inline float driverValue(const StudyMaps& maps, int driver, std::int32_t cell)
{
    return maps.drivers[std::size_t(driver)]->data()[cell];
}

inline int landUseAt(const StudyMaps& maps, std::int32_t cell) { return maps.landUse->data()[cell]; }

} // namespace orvane
