/*
 * Builds a yearly demand in whole cells for each land-use type from start counts, by one of three
 * routes: a Markov chain stepped with the yearly root of a multi-year transition count matrix, a
 * least-squares linear trend through observed years, or linear interpolation in a table of
 * observed years. Each route gives real-valued areas per year and passes them to wholeCells.
 * wholeCells keeps every year's total equal to the start total and holds fixed types at their
 * start counts. The first row of every result is the start counts as given.
 */
#include "init/Demand.h"

#include "model/Error.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MatrixFunctions>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace orvane::init {

// Each row of counts becomes probabilities, and a row without counts keeps its cells (1 on the
// diagonal). For years above 1, the fractional power 1/years gives a matrix whose years-th power
// is p, e.g. p^0.2 for counts over 5 years.
Matrix yearlyTransitions(const Matrix& counts, int years)
{
    const int n = int(counts.size());
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        const double sum = std::accumulate(counts[i].begin(), counts[i].end(), 0.0);
        for (int k = 0; k < n; ++k)
            p(i, k) = sum > 0 ? counts[i][k] / sum : (i == k ? 1.0 : 0.0);
    }
    Eigen::MatrixXd yearly = p;
    if (years > 1) {
        Eigen::MatrixPower<Eigen::MatrixXd> power(p);
        yearly = power(1.0 / years);
    }
    Matrix result(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double value = yearly(i, k);
            if (!std::isfinite(value))
                throw Error::unlogged("the transition matrix has no yearly root (its power 1/" +
                                      std::to_string(years) + " is not finite)");
            // A root can have small negative entries, so they are clipped to zero and the row is
            // rescaled to sum to 1. A row left all zero becomes the row of a type that keeps its
            // cells.
            result[i][k] = std::max(value, 0.0);
            sum += result[i][k];
        }
        if (sum <= 0) {
            std::fill(result[i].begin(), result[i].end(), 0.0);
            result[i][i] = 1.0;
            continue;
        }
        for (double& value : result[i])
            value /= sum;
    }
    return result;
}

// Largest-remainder apportionment. Fixed types take fixedCells, and the rest of total, floored at
// 0, is shared in proportion to the non-negative cells of the other types. Shares are floored,
// then the missing cells go one each to the largest fractional parts, with ties kept in type
// order. Example: total 10, cells 2.5, 2.5, 5 gives floors 2, 2, 5, and the tenth cell goes to the
// first type: 3, 2, 5.
std::vector<long long> wholeCells(const std::vector<double>& cells, long long total, const std::vector<bool>& fixed,
                                  const std::vector<long long>& fixedCells)
{
    const std::size_t n = cells.size();
    std::vector<long long> whole(n, 0);
    long long rest = total;
    double free = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        if (fixed[t]) {
            whole[t] = fixedCells[t];
            rest -= fixedCells[t];
        } else {
            free += std::max(cells[t], 0.0);
        }
    }
    if (rest < 0) rest = 0;
    std::vector<double> share(n, 0.0);
    for (std::size_t t = 0; t < n; ++t)
        if (!fixed[t]) share[t] = free > 0 ? std::max(cells[t], 0.0) * double(rest) / free : 0.0;
    long long given = 0;
    for (std::size_t t = 0; t < n; ++t)
        if (!fixed[t]) {
            whole[t] = (long long)std::floor(share[t]);
            given += whole[t];
        }
    std::vector<std::size_t> order;
    for (std::size_t t = 0; t < n; ++t)
        if (!fixed[t]) order.push_back(t);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return share[a] - std::floor(share[a]) > share[b] - std::floor(share[b]);
    });
    // When no free type has a positive area every share is 0, so this loop deals the rest out
    // round-robin. When every type is fixed the order is empty and the rest stays unassigned.
    for (std::size_t i = 0; given < rest && !order.empty(); i = (i + 1) % order.size(), ++given)
        ++whole[order[i]];
    return whole;
}

namespace {

long long sum(const std::vector<long long>& values) { return std::accumulate(values.begin(), values.end(), 0LL); }

} // namespace

// The state is carried forward unrounded, and only each year's copy is rounded, so rounding errors
// do not build up over the years. Fixed types keep their start counts.
std::vector<std::vector<long long>> markovDemand(const std::vector<long long>& start, const Matrix& yearly,
                                                 int years, const std::vector<bool>& fixed)
{
    const std::size_t n = start.size();
    const long long total = sum(start);
    std::vector<std::vector<long long>> demand{start};
    std::vector<double> state(start.begin(), start.end());
    for (int year = 1; year <= years; ++year) {
        std::vector<double> next(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < n; ++k)
                next[k] += state[i] * yearly[i][k];
        state = next;
        demand.push_back(wholeCells(state, total, fixed, start));
    }
    return demand;
}

// The slope of each type is the ordinary least-squares slope of its cells over years, with rows of
// cells matching years. The line is anchored at the start counts in startYear, not at the fitted
// mean. With one distinct year the spread is 0 and the demand stays flat.
std::vector<std::vector<long long>> trendDemand(const std::vector<long long>& start, int startYear, int endYear,
                                                const std::vector<int>& years,
                                                const std::vector<std::vector<double>>& cells,
                                                const std::vector<bool>& fixed)
{
    const std::size_t n = start.size();
    const double meanYear = std::accumulate(years.begin(), years.end(), 0.0) / double(years.size());
    std::vector<double> slope(n, 0.0);
    double spread = 0.0;
    for (int year : years)
        spread += (year - meanYear) * (year - meanYear);
    for (std::size_t t = 0; t < n; ++t) {
        double mean = 0.0;
        for (const auto& row : cells)
            mean += row[t];
        mean /= double(cells.size());
        double covariance = 0.0;
        for (std::size_t i = 0; i < years.size(); ++i)
            covariance += (years[i] - meanYear) * (cells[i][t] - mean);
        slope[t] = spread > 0 ? covariance / spread : 0.0;
    }
    const long long total = sum(start);
    std::vector<std::vector<long long>> demand{start};
    for (int year = startYear + 1; year <= endYear; ++year) {
        std::vector<double> areas(n);
        for (std::size_t t = 0; t < n; ++t)
            areas[t] = double(start[t]) + slope[t] * (year - startYear);
        demand.push_back(wholeCells(areas, total, fixed, start));
    }
    return demand;
}

std::vector<std::vector<long long>> tableDemand(const std::vector<long long>& start, int startYear, int endYear,
                                                const std::vector<int>& years,
                                                const std::vector<std::vector<double>>& cells,
                                                const std::vector<bool>& fixed)
{
    std::map<int, std::vector<double>> rows;
    // The start counts are a table row of their own, so every later year has a row before it. A
    // table row for startYear replaces them here, but the output for startYear is still start.
    rows[startYear] = std::vector<double>(start.begin(), start.end());
    for (std::size_t i = 0; i < years.size(); ++i)
        rows[years[i]] = cells[i];
    const long long total = sum(start);
    std::vector<std::vector<long long>> demand;
    for (int year = startYear; year <= endYear; ++year) {
        auto after = rows.lower_bound(year);
        std::vector<double> areas;
        if (after != rows.end() && after->first == year) {
            areas = after->second;
        } else {
            // Between two rows; a year after the last one holds its areas.
            auto before = std::prev(after);
            if (after == rows.end()) {
                areas = before->second;
            } else {
                // Linear weight between the neighbouring rows: rows for 2010 and 2020 give 2013 a
                // weight of 0.3.
                const double weight = double(year - before->first) / double(after->first - before->first);
                areas.resize(start.size());
                for (std::size_t t = 0; t < start.size(); ++t)
                    areas[t] = before->second[t] + weight * (after->second[t] - before->second[t]);
            }
        }
        demand.push_back(year == startYear ? start : wholeCells(areas, total, fixed, start));
    }
    return demand;
}

} // namespace orvane::init
