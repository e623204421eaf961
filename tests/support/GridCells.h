#pragma once

#include "model/Grid.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvane::test {

// Fills an allocated grid from rows drawn in the test.
template <class T>
void setCells(Grid<T>& grid, std::initializer_list<std::initializer_list<T>> rows)
{
    ASSERT_EQ(int(rows.size()), grid.rows());
    int row = 0;
    for (const auto& values : rows) {
        ASSERT_EQ(int(values.size()), grid.cols());
        int col = 0;
        for (T value : values) grid[row][col++] = value;
        ++row;
    }
}

// Every cell of grid set to value.
template <class T>
void fillCells(Grid<T>& grid, T value)
{
    for (int row = 0; row < grid.rows(); ++row)
        for (int col = 0; col < grid.cols(); ++col) grid[row][col] = value;
}

// Expects the grid to hold the rows drawn in the test, each float cell
// within tolerance (0: exactly).
template <class T>
void expectCells(const Grid<T>& grid, std::initializer_list<std::initializer_list<T>> rows, double tolerance = 0.0)
{
    ASSERT_EQ(int(rows.size()), grid.rows());
    int row = 0;
    for (const auto& values : rows) {
        ASSERT_EQ(int(values.size()), grid.cols());
        int col = 0;
        for (T value : values) {
            if (tolerance > 0.0)
                EXPECT_NEAR(double(grid[row][col]), double(value), tolerance) << "cell " << row << "," << col;
            else
                EXPECT_EQ(grid[row][col], value) << "cell " << row << "," << col;
            ++col;
        }
        ++row;
    }
}

} // namespace orvane::test
