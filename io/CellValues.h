#pragma once

#include "model/Grid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The checks every reader makes of the values of a map once they are in
// memory as numbers, whether GDAL decoded them from a GeoTIFF or a caller
// gave them (io/GridsInMemory.h): the cells without data become the model's
// -9999; an int grid takes integers within the int range, a float grid
// finite values within the float range. Any other value throws an Error
// naming the map, the row and the column (counted from 0) and the value:
// "file cov_all.0, row 2, column 7 (counted from 0): an integer expected,
// found 1.5".
struct CellValues {
    // The name the map goes by in messages.
    const std::string& name;
    // The value of the cells without data (a NaN marks NaN cells); none:
    // every cell is a value.
    std::optional<double> noData;
    // The values were floats: a cell is no data when it equals noData as a
    // float.
    bool singlePrecision = false;
    // The row of the study's grid that row 0 of the grid is: the first row
    // of the block a process holds (ModelState.h: Parameters::block), so
    // that messages name the rows of the study's grid.
    int firstRowOfGrid = 0;
};

// rows rows of the grid from firstRow that already hold the map's values:
// an int cell equal to noData becomes -9999; a float cell equal to noData
// (or NaN when noData is) becomes -9999, and any other that is not finite
// throws.
void takeCellsInPlace(const CellValues& map, IntGrid& grid, int firstRow, int rows);
void takeCellsInPlace(const CellValues& map, FloatGrid& grid, int firstRow, int rows);

// rows x grid.cols() values, row by row, into the rows of grid from
// firstRow, as the value types allow: every value is exactly a double.
void takeCells(const CellValues& map, const double* values, IntGrid& grid, int firstRow, int rows);
void takeCells(const CellValues& map, const double* values, FloatGrid& grid, int firstRow, int rows);
void takeCells(const CellValues& map, const float* values, IntGrid& grid, int firstRow, int rows);
void takeCells(const CellValues& map, const std::int32_t* values, FloatGrid& grid, int firstRow, int rows);

} // namespace orvane
