#pragma once

#include "model/ModelState.h"

namespace orvane {

// A run shared by ranks (model/Ranks.h): each rank holds a block of whole
// rows, reads and computes its rows, and rank 0 writes the run's files. In
// a run of one process these steps do nothing.

// Splits the grid of main.1 into one block of rows per rank, balanced by
// the cells of the study area in the region map (region code -9998 or
// above), and sets the block of this rank. The region map is looked at
// without a word to the log: its faults are told when the run reads it in
// its turn, and the split is then even by rows.
void splitRowsOverRanks(ModelState& state);

// The rows of the land use and of the region codes next to this rank's
// block, up to reach rows above and below it within the grid
// (Grids::landUseAbove ...), fetched from the ranks that hold them.
void fetchNeighborRows(ModelState& state, int reach);

// The generator seeded from the clock of rank 0, the same on every rank.
void seedFromClockOfRanks(ModelState& state);

} // namespace orvane
