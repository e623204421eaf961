#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// How a drawn study is drawn: its size, the seed of its generator, where it
// lies outside the study, how its drivers vary and the logistic models of
// its types.
struct DrawnStudyShape {
    int rows = 0;
    int cols = 0;
    unsigned seed = 0;
    // The cells outside the study: rows below outsideAfterRow in the
    // columns before outsideBeforeColumn.
    int outsideAfterRow = 0;
    int outsideBeforeColumn = 0;
    // Driver 0: the column's share of the width plus noise; driver 1: rising
    // by driver1Rise from the first row to the last, plus noise, and -9999
    // in every cell c with c % missingEvery == missingAt; driver 2: whole
    // levels from 0 to driver2Levels - 1.
    double driver0Noise = 0.0;
    double driver1Rise = 0.0;
    int driver2Levels = 0;
    int missingEvery = 1;
    int missingAt = 0;
    // The log-odds of type 1 against type 0, a + b x driver 0 - c x driver 1
    // (driver 1 as 0 where it is missing), and of type 2, a + b x driver 2.
    double type1Constant = 0.0;
    double type1Driver0 = 0.0;
    double type1Driver1 = 0.0;
    double type2Constant = 0.0;
    double type2Driver2 = 0.0;
};

// A study area drawn from logistic models, 3 land-use types and 3 drivers,
// written as text grids without headers: type 1 grows more likely with
// driver 0 and less with driver 1, type 2 with driver 2; a border of fixed
// cells (the first row and the last column), a corner outside the study,
// and driver 1 missing (-9999) in some changeable cells.
class DrawnStudy {
public:
    explicit DrawnStudy(const DrawnStudyShape& shape);

    int rows = 0;
    int cols = 0;
    int types = 3;
    std::vector<int> region, landUse;
    std::vector<float> driver[3];

    // The first numRows rows (all when negative) of a map, as a text grid
    // without header; decimal values with nine significant digits.
    std::string grid(const std::vector<int>& values, int numRows = -1) const;
    std::string grid(const std::vector<float>& values, int numRows = -1) const;

    // The changeable cells where driver 1 holds -9999.
    std::size_t missingCells() const;

    // A fourth type, rare and far from most of the study in driver 1, as
    // water on the low ground: its log-odds fall from 4 at driver 1 = 0 to
    // -38 at 6, so that the fit gives a probability numerically 0 in the
    // rows of high driver 1, without any separation: the type and the
    // others meet where driver 1 is near 0.6.
    void addRareType();

    // main.1, region.fil, cov_all.0 and sc1gr0.fil to sc1gr2.fil in folder.
    void write(const std::filesystem::path& folder = ".") const;
};

} // namespace orvane::test
