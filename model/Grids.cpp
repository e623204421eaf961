#include "model/Grids.h"

#include "model/Error.h"

namespace orvane {

int computeLayerCount(const ModelState& state)
{
    int count = state.numDrivers - state.lowestDriverNumber;
    if (state.locationSpecificSwitch > 0 && state.metaModelMode == 0) count += state.numLandUseTypes;
    if (state.neighborhoodSwitch > 0) count += state.numLandUseTypes;
    return count;
}

void allocateGrids(ModelState& state)
{
    const int rows = state.numRows;
    const int cols = state.numCols;
    bool failed = false;

    state.layerCount = computeLayerCount(state);
    for (int slot = 0; slot < state.layerCount; ++slot)
        failed |= !state.driverLayers[slot].allocate(rows, cols);

    state.suitabilityCount = state.numLandUseTypes;
    for (int t = 0; t < state.suitabilityCount; ++t)
        failed |= !state.suitability[t].allocate(rows, cols);

    failed |= !state.newLandUse.allocate(rows, cols);
    failed |= !state.regionGrid.allocate(rows, cols);
    failed |= !state.landUse.allocate(rows, cols);
    failed |= !state.ageGrid.allocate(rows, cols);

    if (failed)
        throw Error(format("Make_mat out of memory (grids of %d x %d cells, as main.1 sets them)\n", state.numRows,
                           state.numCols));
}

void releaseGrids(ModelState& state)
{
    for (int slot = 0; slot < state.layerCount; ++slot) state.driverLayers[slot].release();
    for (int t = 0; t < state.suitabilityCount; ++t) state.suitability[t].release();
    state.newLandUse.release();
    state.regionGrid.release();
    state.ageGrid.release();
    state.landUse.release();
}

} // namespace orvane
