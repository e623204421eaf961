#pragma once

#include "model/ModelState.h"

namespace orvane {

enum class RunResult {
    notStarted, // a demand or region file was not chosen
    completed,  // the last year is done, the grids released, the log closed
};

// Drives a simulation from its start to its last year. Every other ending
// (fatal path, no solution, influence-only run) throws RunEnded.
RunResult runSimulation(ModelState& state);

// Zeroes the iteration variables of every type and region in use, and the
// iteration count.
void resetIterationVariables(ModelState& state);

// The Stop button: iterationCount 20000 and yearIndex the last year index.
void requestStop(ModelState& state);

// Passes between two progress displays, from the size of the grid.
int computeDisplayInterval(const ModelState& state);

// Position of the iteration track bar that marks the average limit.
int iterbarPosition(const ModelState& state);

// totalDeviation / (numLandUseTypes x regions in use), not rounded to float.
double averageDeviation(const ModelState& state);

// Whether the iteration loop makes another pass (the acceptance test).
bool needsAnotherPass(const ModelState& state);

} // namespace orvane
