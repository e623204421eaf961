#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <vector>

namespace orvane {

// The allocation engine's own data: worked out by prepareAllocation once per
// year from everything the allocation pass reads that cannot change within a
// year, plus the cell counts of the latest pass, which the balancing reads.
// Whoever runs the engine owns one and hands it to prepareAllocation,
// allocateCells, countAllocatedCells and balanceDemand; only they write it.
struct AllocationCache {
    // One code per cell in row order: what the pass does there, the
    // current type, the open types and the region index
    // (engine/Allocation.cpp gives the layout).
    std::vector<std::uint32_t> cells;
    int rows = 0;
    int cols = 0;
    // Elasticity bonus of each type as the current type (0 for none).
    float bonus[maxLandUseTypes] = {};
    // Cells whose newLandUse the passes of the year leave as prepared,
    // per type, and per region index of the balancing and type.
    std::int64_t constantTypeCount[maxLandUseTypes] = {};
    std::int64_t constantRegionTypeCount[maxRegions][maxLandUseTypes] = {};
    // Cells of each type in newLandUse after the latest pass, and per
    // region index and type; countsFresh until the balancing takes them.
    std::int64_t typeCount[maxLandUseTypes] = {};
    std::int64_t regionTypeCount[maxRegions][maxLandUseTypes] = {};
    bool countsFresh = false;
    // A signal of the run that holds the engine, set before a pass; the
    // pass sums it over the ranks with its counts, so that what rank 0 says
    // (a stop asked for) reaches every rank without a reduction of its own.
    std::int64_t runSignal = 0;
    // Pass-order index of the first allocated cell that meets an
    // autonomous code, or -1.
    long firstAutonomousCell = -1;
    // Whether the latest pass met that cell before any cell it stopped at:
    // autonomous change then happens in the run.
    bool autonomousCodeMet = false;
    // Results of one block of rows of a pass, one cache line each.
    struct alignas(64) Block {
        std::int64_t regionTypeCount[maxRegions][maxLandUseTypes];
        long firstStuckCell;
    };
    std::vector<Block> blocks;
};

} // namespace orvane
