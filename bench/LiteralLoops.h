#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane::bench {

// Plain single-threaded versions of the engine's yearly computations and of
// the raster input and output, written straight from the rules, cell by
// cell, with the C library's formatted input and output. The benchmark
// measures the engine against them and checks that both give the same
// values, bit for bit.

// Suitability of type t, for an ordinary run (no meta-model), into out:
// the location regression, the neighbourhood blend and the location-specific
// addition with its cap, cell after cell, in the precision the engine keeps
// (float sums, double logistic). Returns false at a cell whose regression
// cannot be computed.
bool literalSuitability(const ModelState& state, int t, FloatGrid& out);

// Neighbourhood layer of type t with the given kernel (size s, weights row
// by row) for rows [firstRow, endRow), into out (one row of numCols values
// after another): for every cell, the weighted share of type t among the
// neighbours in the study area, divided by the type's initial share.
void literalNeighborhoodRows(const ModelState& state, int t, int kernelSize, const std::vector<float>& kernel,
                             int firstRow, int endRow, float* out);

// Reads a raster file with one fscanf call per value, after skipping the
// six header lines character by character when outputSwitch is above 0.
// Returns the number of values read, or -1 when the file cannot be opened.
long fscanfReadRaster(const ModelState& state, const std::string& fileName, FloatGrid& grid);
long fscanfReadRaster(const ModelState& state, const std::string& fileName, IntGrid& grid);

// Writes a raster file with fprintf: the header when outputSwitch is above
// 0, then one fprintf call per value with the given format ("%9.7f\n " for a
// probability map, "%d\n" for a land-use map). Returns false on failure.
bool fprintfWriteRaster(const ModelState& state, const std::string& fileName, const FloatGrid& grid,
                        const char* valueFormat);
bool fprintfWriteRaster(const ModelState& state, const std::string& fileName, const IntGrid& grid,
                        const char* valueFormat);

} // namespace orvane::bench
