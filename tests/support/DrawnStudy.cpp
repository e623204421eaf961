/*
 * Draws a study area cell by cell from a seeded generator, so equal shapes give equal maps, and
 * turns its maps into headerless text grids and input files. The constructor fills region, the
 * three drivers and landUse row-major in one pass. addRareType can then overwrite landUse and
 * raise types to 4. write reads types for the type count and items 10 and 11, so it must come
 * after addRareType for main.1 to list the fourth type.
 */
#include "support/DrawnStudy.h"

#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>

namespace orvane::test {

DrawnStudy::DrawnStudy(const DrawnStudyShape& shape) : rows(shape.rows), cols(shape.cols)
{
    // Each call advances the 32-bit state by a linear congruential step, wrapping as unsigned
    // arithmetic does, and keeps the top 24 bits, giving a value in [0, 1).
    unsigned state = shape.seed;
    auto uniform = [&]() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int cell = r * cols + c;
            int code = 0;
            // The outside test runs second, so a cell that is both border and outside corner ends
            // as -9999.
            if (r == 0 || c == cols - 1) code = -9998;
            if (r > shape.outsideAfterRow && c < shape.outsideBeforeColumn) code = -9999;
            region.push_back(code);
            // Four draws per cell in a fixed order (driver 0, driver 1, driver 2, the type), so
            // changing any one draw shifts every later cell.
            const float d0 = float(std::round((double(c) / cols + shape.driver0Noise * uniform()) * 1000.0) / 1000.0);
            // For example, driver1Rise 3 at row 5 of 10 gives 1.5 plus up to one unit of noise,
            // rounded to two decimals.
            float d1 = float(std::round((shape.driver1Rise * r / rows + uniform()) * 100.0) / 100.0);
            // uniform stays below 1, so truncation gives whole levels from 0 to driver2Levels - 1.
            const float d2 = float(int(uniform() * double(shape.driver2Levels)));
            // The test uses the cell index over the whole grid, so border and outside cells can be
            // marked missing too.
            if (cell % shape.missingEvery == shape.missingAt) d1 = -9999.0f;
            driver[0].push_back(d0);
            driver[1].push_back(d1);
            driver[2].push_back(d2);
            const double e1 = std::exp(shape.type1Constant + shape.type1Driver0 * d0 -
                                       shape.type1Driver1 * (d1 < -9000 ? 0.0 : d1));
            const double e2 = std::exp(shape.type2Constant + shape.type2Driver2 * d2);
            // u in [0, 1 + e1 + e2) picks type 0 with probability 1/(1 + e1 + e2), type 1 with e1
            // over that sum, and type 2 otherwise. For example, with e1 = 1 and e2 = 2, u below 1
            // gives type 0 and u below 2 gives type 1.
            const double u = uniform() * (1.0 + e1 + e2);
            landUse.push_back(u < 1.0 ? 0 : u < 1.0 + e1 ? 1 : 2);
        }
}

std::string DrawnStudy::grid(const std::vector<int>& values, int numRows) const
{
    std::string text;
    for (int r = 0; r < (numRows < 0 ? rows : numRows); ++r) {
        // Every value is followed by a space, the last of a row included.
        for (int c = 0; c < cols; ++c) text += std::to_string(values[std::size_t(r * cols + c)]) + " ";
        text += "\n";
    }
    return text;
}

std::string DrawnStudy::grid(const std::vector<float>& values, int numRows) const
{
    std::string text;
    char buffer[32];
    for (int r = 0; r < (numRows < 0 ? rows : numRows); ++r) {
        for (int c = 0; c < cols; ++c) {
            // Nine significant digits are enough to read the same float back.
            std::snprintf(buffer, sizeof buffer, "%.9g ", double(values[std::size_t(r * cols + c)]));
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

std::size_t DrawnStudy::missingCells() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < region.size(); ++i)
        if (region[i] == 0 && driver[1][i] == -9999.0f) ++count;
    return count;
}

void DrawnStudy::addRareType()
{
    types = 4;
    // A fixed seed of its own, so the fourth type depends only on driver 1 and not on the study's
    // seed.
    unsigned state = 77;
    for (std::size_t i = 0; i < landUse.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double u = double(state >> 8) / double(1u << 24);
        const double d1 = driver[1][i];
        // The probability is the logistic of 4 - 7 x driver 1: about 0.98 at 0 and 0.5 near 0.57.
        // A missing driver 1 never takes the type, and a hit overwrites whatever type the cell
        // held.
        if (d1 > -9000.0 && u < 1.0 / (1.0 + std::exp(-(4.0 - 7.0 * d1)))) landUse[i] = 3;
    }
}

void DrawnStudy::write(const std::filesystem::path& folder) const
{
    std::filesystem::create_directories(folder);
    // Items 10 and 11: the demand type and the elasticity of each type.
    std::string demandTypes, elasticities;
    for (int t = 0; t < types; ++t) {
        if (t) demandTypes += ' ';
        demandTypes += std::to_string(t);
        // With 3 types this gives "0 1 2" and "0.5 0.5 0.5", so each type is its own demand type.
        elasticities += t ? " 0.5" : "0.5";
    }
    // The other items are fixed text; only the type count, the grid size and items 10 and 11
    // follow the study.
    writeFile(folder / "main.1", std::to_string(types) + " 1 3 3\n" + std::to_string(rows) + " " +
                                     std::to_string(cols) + "\n1.0 0 0\n" + demandTypes + "\n" + elasticities +
                                     "\n0 0.5 1\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n");
    writeFile(folder / "region.fil", grid(region));
    writeFile(folder / "cov_all.0", grid(landUse));
    for (int n = 0; n < 3; ++n) writeFile(folder / ("sc1gr" + std::to_string(n) + ".fil"), grid(driver[n]));
}

} // namespace orvane::test
