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

// The value of driver at cell (a cell number).
inline float driverValue(const StudyMaps& maps, int driver, std::int32_t cell)
{
    return maps.drivers[std::size_t(driver)]->data()[cell];
}

inline int landUseAt(const StudyMaps& maps, std::int32_t cell) { return maps.landUse->data()[cell]; }

} // namespace orvane
