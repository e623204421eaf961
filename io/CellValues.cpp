/*
 * Turns map values that are already in memory as numbers into model cells. Cells without data
 * become the model's noData, and every other value is checked against the grid's type; a refused
 * value throws an Error naming the study row and column. takeCells copies from a separate buffer
 * through takeValues, which widens each value to double and hands it to the takeCell overload for
 * int or float, while takeCellsInPlace rewrites rows that already hold the values. A call touches
 * only rows firstRow to firstRow + rows - 1, and a throw leaves the cells before the refused one
 * already written.
 */
#include "io/CellValues.h"

#include "io/Numbers.h"
#include "model/Codes.h"
#include "model/Error.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane {

namespace {

// row: of the grid, which begins at the study's row map.firstRowOfGrid.
Error badCell(const CellValues& map, int row, int col, const char* kind, double value)
{
    // %.9g gives nine significant digits, enough to tell any two floats apart. The row in the
    // message and in ErrorPlace is the study row: firstRowOfGrid 100 and row 2 give row 102.
    return Error(format("\n\n ERROR: file %s, row %d, column %d (counted from 0): %s expected, found %.9g\n",
                        map.name.c_str(), map.firstRowOfGrid + row, col, kind, value),
                 map.name, ErrorPlace::atCell(map.firstRowOfGrid + row, col));
}

// The value as the text reader would have taken it: an integer for an int
// grid, a float for a float grid. Returns false for a value it refuses.
bool takeCell(double value, int& cell)
{
    // The negated range test also refuses NaN, because every comparison with NaN is false. A value
    // such as 1.5 fails the floor test, and 2147483647.0 passes, so the cast cannot overflow.
    if (!(value >= double(INT_MIN) && value <= double(INT_MAX)) || value != std::floor(value)) return false;
    cell = int(value);
    return true;
}
bool takeCell(double value, float& cell)
{
    // Infinities and NaN are refused, and so is a finite double beyond the largest float, such as
    // 1e39, which would become infinite as a float; any other value is rounded to the nearest
    // float.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) return false;
    cell = float(value);
    return true;
}

// Source is the element type of the caller's buffer (double, float or int32). values holds rows x
// numCols elements row by row, and row i of it goes to grid row firstRow + i.
template <class Source, class T>
void takeValues(const CellValues& map, const Source* values, Grid<T>& grid, int firstRow, int rows)
{
    const int numCols = grid.cols();
    const bool hasNoData = map.noData.has_value();
    // The 0.0 fallback is never compared, because every use below is guarded by hasNoData.
    const double mapNoData = map.noData.value_or(0.0);
    for (int i = 0; i < rows; ++i) {
        const Source* row = values + std::size_t(i) * std::size_t(numCols);
        T* cells = grid[firstRow + i];
        for (int c = 0; c < numCols; ++c) {
            const double value = double(row[c]);
            // A cell is no data when it equals the no-data value, or when both are NaN (NaN never
            // compares equal). For float input it also counts when both round to the same float,
            // so a no-data given as a double still matches the float stored in the map.
            const bool isNoData = hasNoData && (value == mapNoData || (std::isnan(value) && std::isnan(mapNoData)) ||
                                                (map.singlePrecision && float(value) == float(mapNoData)));
            // No-data is tested before the type check, so a no-data of 1.5 in an int grid marks
            // cells instead of throwing.
            if (isNoData)
                cells[c] = T(noData);
            else if (!takeCell(value, cells[c]))
                throw badCell(map, firstRow + i, c, kindOf(T{}), value);
        }
    }
}

} // namespace

void takeCellsInPlace(const CellValues& map, IntGrid& grid, int firstRow, int rows)
{
    // Without a no-data value nothing changes: an int cell already holds an int, so this pass only
    // has no-data to replace.
    if (!map.noData) return;
    const double mapNoData = *map.noData;
    // A no-data value that no int equals marks no cell.
    if (!(mapNoData >= double(INT_MIN) && mapNoData <= double(INT_MAX)) || mapNoData != std::floor(mapNoData)) return;
    const int noDataCell = int(mapNoData);
    // The rows from firstRow are walked as one run of rows x cols cells, which takes those grid
    // rows to lie back to back in memory.
    for (int *cell = grid[firstRow], *end = cell + std::size_t(rows) * std::size_t(grid.cols()); cell != end; ++cell)
        if (*cell == noDataCell) *cell = noData;
}

void takeCellsInPlace(const CellValues& map, FloatGrid& grid, int firstRow, int rows)
{
    // The no-data value is rounded to float, as the cells hold it.
    const bool hasNoData = map.noData.has_value();
    const float noDataCell = float(map.noData.value_or(0.0));
    // A NaN no-data needs its own test, because the == test below can never match NaN.
    const bool noDataIsNan = hasNoData && std::isnan(*map.noData);
    const int numCols = grid.cols();
    // Most rows hold neither: a look over them first that the compiler can
    // do many cells at a time (a NaN fails it too).
    const float* first = grid[firstRow];
    const std::size_t cellCount = std::size_t(rows) * std::size_t(numCols);
    // Without a no-data value, match is NaN, which no cell equals, so only the exponent test can
    // set seen.
    const float match = hasNoData ? noDataCell : std::numeric_limits<float>::quiet_NaN();
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < cellCount; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, first + i, sizeof bits);
        // All exponent bits set means infinity or NaN in IEEE single precision. Both tests are
        // ORed without branches, so seen stays 0 only when no cell is non-finite and none equals
        // the no-data value.
        seen |= std::uint32_t((bits & 0x7f800000u) == 0x7f800000u) | std::uint32_t(first[i] == match);
    }
    // Nothing to replace and nothing to refuse: the rows are left as they are.
    if (seen == 0) return;
    for (int i = 0; i < rows; ++i) {
        float* cells = grid[firstRow + i];
        for (int c = 0; c < numCols; ++c) {
            const float value = cells[c];
            // No-data is replaced before the finite check, so an infinite or NaN no-data marks
            // cells instead of throwing.
            if (hasNoData && (value == noDataCell || (noDataIsNan && std::isnan(value))))
                cells[c] = float(noData);
            else if (!std::isfinite(value))
                throw badCell(map, firstRow + i, c, kindOf(float{}), double(value));
        }
    }
}

// Each public overload instantiates takeValues for one pair of buffer and grid types.
void takeCells(const CellValues& map, const double* values, IntGrid& grid, int firstRow, int rows)
{
    takeValues(map, values, grid, firstRow, rows);
}

void takeCells(const CellValues& map, const double* values, FloatGrid& grid, int firstRow, int rows)
{
    takeValues(map, values, grid, firstRow, rows);
}

void takeCells(const CellValues& map, const float* values, IntGrid& grid, int firstRow, int rows)
{
    takeValues(map, values, grid, firstRow, rows);
}

void takeCells(const CellValues& map, const std::int32_t* values, FloatGrid& grid, int firstRow, int rows)
{
    takeValues(map, values, grid, firstRow, rows);
}

} // namespace orvane
