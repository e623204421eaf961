#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A raster input of a study given in memory in place of its file: the run
// takes its cells wherever it would read the file of that name from the
// study folder, with the checks of the file's values (io/GridValues.h).
struct GridInMemory {
    enum class CellType { int32, float32, float64 };

    // The name of the file it stands for, as main.1 and the run name it:
    // "cov_all.0", the region map's name, "sc1gr3.fil", "sc1gr2.4".
    std::string name;
    int rows = 0;
    int cols = 0;
    CellType type = CellType::float64;
    // rows x cols cells of type, row by row from the northern row; not
    // owned: the giver keeps them for the whole run.
    const void* cells = nullptr;
    // The value of the cells without data, which become the model's -9999
    // (a NaN marks the NaN cells); none: every cell is a value.
    std::optional<double> noData;
};

// The grid of grids named name; nullptr when none is.
inline const GridInMemory* gridInMemoryNamed(const std::vector<GridInMemory>& grids, const std::string& name)
{
    for (const GridInMemory& grid : grids)
        if (grid.name == name) return &grid;
    return nullptr;
}

} // namespace orvane
