#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

// Raster inputs given in memory in place of their files
// (RunResources::gridsInMemory). The readers of the study's rasters
// (RasterFile.h: readRasterFile from the study folder, DriverUpdate.h for
// the yearly drivers) take such a grid wherever they would open the file of
// its name.

// Takes the cells of given into grid as readRasterFile takes a file's, the
// rows of the block the state holds (Parameters::block) and no others, row
// 0 of grid being the block's first; its rows and columns checked against main.1 as a grid header's are
// (naming the grid "its grid in memory"), its cells with the checks of
// CellValues.h (the cells equal to its no-data value become -9999). Every
// fault throws an Error naming the grid by its name (and a cell by its row
// in the study's grid); a null pointer of
// cells is one. The grid has main.1's georeference: no .prj is looked for.
void readGridInMemory(ModelState& state, const GridInMemory& given, IntGrid& grid);
void readGridInMemory(ModelState& state, const GridInMemory& given, FloatGrid& grid);

// The names of the raster inputs that a run of these parameters and modes
// reads from the study folder: cov_all.0, age.0 (history mode 0), the
// region map, sc1grN.fil from the lowest driver on, sc1grN.Y of every
// changing driver and simulated year, locspecT.fil (when the run reads
// them). A run's early ending (probability maps of the first year) does not
// shorten the list.
std::vector<std::string> rasterInputsOfRun(const Parameters& parameters, const RunModes& modes,
                                           const RunResources& resources);

// Checks that every grid in memory of resources stands for one of the
// raster inputs of the run, and that no two have one name; throws an Error
// naming the grid otherwise, so that a misspelt name is never passed over.
void checkGridsInMemory(const Parameters& parameters, const RunModes& modes, const RunResources& resources);

} // namespace orvane
