/*
 * Tests allocateGrids and releaseGrids. Layer count and slot positions follow the driver count,
 * lowest driver, neighbourhood and location-specific switches, and meta-model mode. New grids are
 * zero and stored row by row. Release frees what allocation made even if the flags change between
 * the two. A failing allocator ends the run fatally, with the log closed, only after every grid
 * has been tried.
 */
#include "model/Grids.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

struct Layout {
    const char* name;
    int drivers, lowest, types, neighborhood, locationSpecific, metaModel;
    int layerCount, firstNeighborhoodSlot, firstLocationSpecificSlot;
};

TEST(Grids, LayerSlotsFollowTheDriversNeighbourhoodAndLocationSpecificLayers)
{
    // Worked: 10 drivers, then 3 neighbourhood layers (one per type) from slot 10, then 3
    // location-specific from 13, give 16. In meta-model mode drivers 3 to 5 give 3 layers plus 2
    // neighbourhood layers, 5 in all. A slot of -1 is not checked.
    const Layout layouts[] = {
        {"neighbourhood and location-specific on", 10, 0, 3, 1, 1, 0, 16, 10, 13},
        {"neighbourhood off", 10, 0, 3, 0, 1, 0, 13, -1, 10},
        {"meta-model run from driver 3", 6, 3, 2, 1, 1, 1, 5, 3, -1},
        {"drivers only", 4, 0, 5, 0, 0, 0, 4, -1, -1},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        WorkingDirectory dir;
        ModelState s;
        s.numRows = 3;
        s.numCols = 2;
        s.numDrivers = l.drivers;
        s.lowestDriverNumber = l.lowest;
        s.numLandUseTypes = l.types;
        s.neighborhoodSwitch = l.neighborhood;
        s.locationSpecificSwitch = l.locationSpecific;
        s.metaModelMode = l.metaModel;
        allocateGrids(s, s, s);
        EXPECT_EQ(s.layerCount, l.layerCount);
        // Exactly the slots below layerCount hold a grid.
        for (int slot = 0; slot < maxLayers; ++slot) EXPECT_EQ(s.driverLayers[slot].allocated(), slot < l.layerCount);
        if (l.firstNeighborhoodSlot >= 0) {
            EXPECT_EQ(neighborhoodLayerSlot(s, s, 0), l.firstNeighborhoodSlot);
        }
        if (l.firstLocationSpecificSlot >= 0) {
            EXPECT_EQ(locationSpecificLayerSlot(s, 0), l.firstLocationSpecificSlot);
        }
        for (int t = 0; t < maxLandUseTypes; ++t) EXPECT_EQ(s.suitability[t].allocated(), t < l.types);
        releaseGrids(s);
        for (int slot = 0; slot < maxLayers; ++slot) EXPECT_FALSE(s.driverLayers[slot].allocated());
        EXPECT_FALSE(s.landUse.allocated());
    }
}

TEST(Grids, NewGridsAreZeroAndAddressedByRowThenColumn)
{
    WorkingDirectory dir;
    ModelState s;
    s.numRows = 3;
    s.numCols = 4;
    s.numDrivers = 1;
    s.numLandUseTypes = 2;
    allocateGrids(s, s, s);
    for (IntGrid* grid : {&s.newLandUse, &s.landUse, &s.regionGrid, &s.ageGrid})
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ((*grid)[r][c], 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(s.suitability[1][r][c], 0.0f);
    s.landUse[2][1] = 7;
    // Row-major storage: row 2, column 1 of a 4-column grid is element 2 * 4 + 1 = 9.
    EXPECT_EQ(s.landUse.data()[2 * 4 + 1], 7);
    releaseGrids(s);
}

TEST(Grids, ReleaseFreesWhatWasAllocatedWhateverTheFlagsHoldAtTheEnd)
{
    WorkingDirectory dir;
    ModelState s;
    s.numRows = 2;
    s.numCols = 2;
    s.numDrivers = 3;
    s.numLandUseTypes = 2;
    s.neighborhoodSwitch = 1;
    allocateGrids(s, s, s);
    ASSERT_EQ(s.layerCount, 5);
    // Release must still free all 5 layers (3 drivers, 2 neighbourhood), though the flag now says
    // there are none.
    s.neighborhoodSwitch = 0; // a menu change during the run
    releaseGrids(s);
    for (int slot = 0; slot < 5; ++slot) EXPECT_FALSE(s.driverLayers[slot].allocated());
}

// Counts down on every call, failed ones included.
int allocationsLeft = 0;
void* failingAllocator(std::size_t count, std::size_t size)
{
    // Post-decrement: starting from 3, calls 1 to 3 succeed, call 4 fails leaving -1, and a fifth
    // call leaves -2.
    if (allocationsLeft-- <= 0) return nullptr;
    return std::calloc(count, size);
}

TEST(Grids, FailedAllocationEndsTheRunAfterTryingEveryGrid)
{
    WorkingDirectory dir;
    ModelState s;
    s.numRows = 2;
    s.numCols = 2;
    s.numDrivers = 2;
    s.numLandUseTypes = 2;
    openTestLog(s);
    writeFile("marker", "");
    allocationsLeft = 3; // two layers and one suitability grid succeed
    RunOutcome ended = expectRunFailure(s, [&] {
        GridAllocatorOverride failing(failingAllocator);
        allocateGrids(s, s, s);
    });

    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    EXPECT_EQ(readFile("log.fil"), "Make_mat out of memory (grids of 2 x 2 cells, as main.1 sets them)\n");
    EXPECT_EQ(s.logFile, nullptr) << "the log is closed";
    EXPECT_TRUE(ended.logged);
    // Below -1 means at least one allocation was tried after the first failure.
    EXPECT_LT(allocationsLeft, -1) << "the allocations after the first failure were still tried";
    // Frees the grids that did get memory in the partial allocation.
    releaseGrids(s);
}

} // namespace
} // namespace orvane::test
