#pragma once

#include "model/ModelState.h"

namespace orvane::test {

// Plain, cell-by-cell versions of the allocation pass and the balancing,
// written for reading rather than speed: one type after another, each rule
// in its order, on a single thread. The engine's fast versions must give
// the same results; the tests and the benchmark compare against these.

// One allocation pass into newLandUse. Throws an Error like the engine.s
// pass.
void literalAllocateCells(ModelState& state);

// One balancing after a pass; counts the cells by sweeping newLandUse.
void literalBalanceDemand(ModelState& state);

// Cells of each type in newLandUse.
void literalCountCells(const ModelState& state, int count[maxLandUseTypes]);

// A small random study area for comparing the engine with the literal
// versions, the same for the same seed: up to 40 x 9 cells of 1 to 5 types
// (now and then 10); allocated, fixed, outside and -9900 cells; every kind of
// conversion code, codes 2 to 7 governed by driving factors (sometimes with
// lowestDriverNumber 2); elasticities 0, 0.5, 1 and 1.2; ages 0 to 12;
// suitabilities on a coarse scale so that scores tie; random iteration
// variables, demand directions and now and then unchanged demand; demand
// for year index 1, demand types, cell area, modes and switches of the
// balancing. Allocated cells always hold a land-use type of the model.
void fillRandomCase(ModelState& state, unsigned seed);

// New random iteration variables, the same for the same seed.
void setRandomIterationVariables(ModelState& state, unsigned seed);

} // namespace orvane::test
