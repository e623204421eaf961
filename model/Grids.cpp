/*
 * Sizes, allocates and frees the grids of a run from its parameters and modes. computeLayerCount
 * fixes how many driver-layer slots allocateGrids fills, and runMemoryBytes estimates that same
 * allocation in bytes beforehand. allocateGrids records layerCount and suitabilityCount in the
 * Grids, so that releaseGrids frees exactly the slots of this run.
 */
#include "model/Grids.h"

#include "model/Error.h"

#include <algorithm>

namespace orvane {

int computeLayerCount(const Parameters& p, const RunModes& modes)
{
    // Driving factors below lowestDriverNumber take no slot; e.g. 20 drivers from 2 on, with
    // neighbourhood on, location-specific off and 5 types: 18 + 5 = 23 slots.
    int count = p.numDrivers - modes.lowestDriverNumber;
    if (p.locationSpecificSwitch > 0 && modes.metaModelMode == 0) count += p.numLandUseTypes;
    if (p.neighborhoodSwitch > 0) count += p.numLandUseTypes;
    return count;
}

std::uint64_t runMemoryBytes(const Parameters& p, const RunModes& modes)
{
    const std::uint64_t rows = std::uint64_t(p.rowsHeld() > 0 ? p.rowsHeld() : 0);
    const std::uint64_t cols = std::uint64_t(p.numCols > 0 ? p.numCols : 0);
    const int layers = std::max(computeLayerCount(p, modes), 0);
    const int types = std::max(p.numLandUseTypes, 0);
    // Every layer and suitability grid, the four int grids, the engine's
    // cell codes: four bytes a cell each.
    const std::uint64_t perCell = 4u * std::uint64_t(layers + types + 4 + 1);
    return rows * cols * perCell;
}

void allocateGrids(const Parameters& p, const RunModes& modes, Grids& g)
{
    const int rows = p.rowsHeld();
    const int cols = p.numCols;
    bool failed = false;

    g.layerCount = computeLayerCount(p, modes);
    // Failures are or-ed rather than returned at once, so every allocation is tried and the counts
    // set above still tell releaseGrids which slots to free.
    for (int slot = 0; slot < g.layerCount; ++slot)
        failed |= !g.driverLayers[slot].allocate(rows, cols);

    g.suitabilityCount = p.numLandUseTypes;
    for (int t = 0; t < g.suitabilityCount; ++t)
        failed |= !g.suitability[t].allocate(rows, cols);

    failed |= !g.newLandUse.allocate(rows, cols);
    failed |= !g.regionGrid.allocate(rows, cols);
    failed |= !g.landUse.allocate(rows, cols);
    failed |= !g.ageGrid.allocate(rows, cols);

    if (failed)
    {
        // With only a block of rows held, the message names that block within main.1's rows.
        if (p.holdsWholeGrid())
            throw Error(format("Make_mat out of memory (grids of %d x %d cells, as main.1 sets them)\n", p.numRows,
                               p.numCols));
        throw Error(format("Make_mat out of memory (grids of %d x %d cells, rows %d to %d of main.1's %d)\n", rows,
                           p.numCols, p.firstRowHeld(), p.firstRowHeld() + rows - 1, p.numRows));
    }
}

void releaseGrids(Grids& g)
{
    for (int slot = 0; slot < g.layerCount; ++slot) g.driverLayers[slot].release();
    for (int t = 0; t < g.suitabilityCount; ++t) g.suitability[t].release();
    g.newLandUse.release();
    g.regionGrid.release();
    g.ageGrid.release();
    g.landUse.release();
    // The neighbour-row grids are released as well; release on an unallocated grid only resets its
    // size.
    g.landUseAbove.release();
    g.landUseBelow.release();
    g.regionAbove.release();
    g.regionBelow.release();
}

} // namespace orvane
