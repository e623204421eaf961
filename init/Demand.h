#pragma once

// The demand of a new study, extrapolated from observed land-use maps:
// computations on counts of cells alone.

#include <vector>

namespace orvane::init {

using Matrix = std::vector<std::vector<double>>;

// The yearly transition matrix from the counts of cells that went from
// type i (row) to type k (column) over years years: each row divided by its
// sum (a type without cells stays what it is), to the power 1/years
// (Eigen's MatrixPower, its real part), negative entries set to 0 and each
// row divided by its sum again.
Matrix yearlyTransitions(const Matrix& counts, int years);

// Areas in cells made whole: the fixed types keep their cells of fixedCells,
// the others are scaled to the rest of total and rounded down, and the
// cells still missing go one each to the types with the largest remainders
// (the lower type first among equal ones), so that the sum is total.
std::vector<long long> wholeCells(const std::vector<double>& cells, long long total, const std::vector<bool>& fixed,
                                  const std::vector<long long>& fixedCells);

// The cells of each type in each year 0..years: start, then start times
// the yearly matrix once more each year, made whole.
std::vector<std::vector<long long>> markovDemand(const std::vector<long long>& start, const Matrix& yearly,
                                                 int years, const std::vector<bool>& fixed);

// The cells of each type in each year from startYear to endYear: the start
// areas plus the slope of the least-squares line of each type's cells over
// the observed years (two or more), made whole.
std::vector<std::vector<long long>> trendDemand(const std::vector<long long>& start, int startYear, int endYear,
                                                const std::vector<int>& years,
                                                const std::vector<std::vector<double>>& cells,
                                                const std::vector<bool>& fixed);

// The cells of each type in each year from startYear to endYear, linear
// between the rows given (year and cells of each type; the start areas in
// the start year unless a row gives it), made whole.
std::vector<std::vector<long long>> tableDemand(const std::vector<long long>& start, int startYear, int endYear,
                                                const std::vector<int>& years,
                                                const std::vector<std::vector<double>>& cells,
                                                const std::vector<bool>& fixed);

} // namespace orvane::init
