#pragma once

#include "fit/Sample.h"
#include "model/ModelState.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// Reads the study of the working directory as a run reads it: main.1, the
// driving factors sc1grN.fil, the region map and the land-use map (and
// types.csv for the names of the types). A missing or faulty file takes the
// fatal path with a message naming it.
// With neighbourhood, the neighbourhood layers of the types are computed
// from neighmat.txt and the land-use map as the run computes them for its
// first year. Gives the warnings of these layers: a kernel that weighs the
// centre cell.
// With largeGrids the rows and columns of main.1 may pass the model's
// limits (as in orvane-run --large-grids), up to 2^31 - 1 cells, which the
// sample numbers with 32 bits. checkMemory, when given, is called with the
// bytes the study's grids and cell lists need, and the rows and columns,
// before anything is allocated; it throws when the system has less.
using MemoryCheck = std::function<void(std::uint64_t neededBytes, int numRows, int numCols)>;
std::vector<std::string> loadStudy(ModelState& state, const std::string& landUseFile, const std::string& regionFile,
                                   bool neighbourhood = false, bool largeGrids = false,
                                   const MemoryCheck& checkMemory = {});

// The grids of a loaded study, with the driving factors as the variables.
StudyMaps studyMaps(const ModelState& state);
// The same with the neighbourhood layers as the variables: variable t is
// the neighbourhood layer of type t. Only after a load with neighbourhood.
StudyMaps neighbourhoodMaps(const ModelState& state);

} // namespace orvane
