#pragma once

#include "compare/Comparison.h"
#include "model/ModelState.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

// The files of a comparison, as the command line names them.
struct ComparisonFiles {
    std::string reference;
    std::string simulated;
    std::string initial; // empty: none
    std::string region;  // empty: none
    // The number of land-use types where there is no main.1; 0: not given.
    int numTypes = 0;
    bool excludeFixed = false;
    // Grids beyond the model's 1440 rows and 1070 columns, in main.1 or in
    // the reference map's header, as far as memory allows.
    bool largeGrids = false;
};

// The maps of a comparison, read.
struct LoadedMaps {
    // Whether the working directory holds a study (a main.1), whose grid
    // and types the maps then have.
    bool inStudy = false;
    int numTypes = 0;
    IntGrid reference, simulated, initial, region;
    ComparisonFiles files;

    // The maps as the comparison takes them.
    ComparedMaps compared() const;
};

// Reads the maps of files through io/ as the model reads its maps, and
// types.csv for the names of the types.
// In a study (main.1 in the working directory) the grid and the number of
// types are main.1's, and every map is checked against main.1 as a run
// checks its maps; a numTypes other than main.1's is an error.
// Elsewhere numTypes must be given, the grid is the one the reference map's
// own header (or GeoTIFF) gives, and every other map must have the same
// rows and columns, and an origin and cell size within half a cell.
// The state receives the grid, for the writers of maps. A missing or faulty
// file throws an Error naming it.
// checkMemory, when given, is called before the grids are allocated with
// the bytes they need (with extraGrids more grids of the same size, such
// as a map of outcomes, and the text of a map read whole) and the rows and
// columns; it throws when the system has less.
void loadComparedMaps(ModelState& state, const ComparisonFiles& files, LoadedMaps& maps,
                      const std::function<void(std::uint64_t neededBytes, int numRows, int numCols)>& checkMemory = {},
                      int extraGrids = 0);

} // namespace orvane
