#include "engine/LandUseHistory.h"

#include "engine/Parallel.h"
#include "inputs/RasterFile.h"
#include "model/Fatal.h"

namespace orvane {

namespace {

constexpr const char* initialAgeFileName = "age.0";

// Codes of -9900 and below (fixed cells and cells outside the study area)
// carry no age.
constexpr int highestUnagedCode = -9900;

void setInitialAges(ModelState& s)
{
    if (s.historyMode > 0) {
        if (s.maxAge < 1)
            fatalError(s, format("\n\n error: maximum age %d of main.1 below 1 with random ages \n", s.maxAge));
        // One 32-bit draw per cell, row by row: the ages are uniform from 1
        // to maxAge and the same in every process with the default seed.
        const unsigned long maxAge = static_cast<unsigned long>(s.maxAge);
        for (int row = 0; row < s.numRows; ++row) {
            int* age = s.ageGrid[row];
            for (int col = 0; col < s.numCols; ++col) {
                unsigned long draw = static_cast<unsigned long>(s.random());
                age[col] = int(draw % maxAge) + 1;
            }
        }
        const WriteResult written = writeRasterFile(s, initialAgeFileName, s.ageGrid, ValueFormat::age);
        if (!written)
            fatalError(s, format("\n not able to write file %s\n",
                                 describeWriteFailure(initialAgeFileName, written).c_str()));
    } else if (s.historyMode == 0) {
        if (!readRasterFile(s, initialAgeFileName, s.ageGrid)) fatalError(s, "no file: age.0");
    }
    // A negative historyMode gives no initial ages: they stay 0.
}

// A cell that kept its type grows one year older, one that changed (by
// allocation or autonomously) is 1; unaged cells get -9999.
void advanceAges(ModelState& s)
{
    const int numCols = s.numCols;
    parallelRows(s.numRows, [&](int firstRow, int endRow, int) {
        for (int row = firstRow; row < endRow; ++row) {
            const int* code = s.regionGrid[row];
            const int* now = s.newLandUse[row];
            const int* before = s.landUse[row];
            int* age = s.ageGrid[row];
            for (int col = 0; col < numCols; ++col) {
                if (code[col] > highestUnagedCode)
                    age[col] = now[col] == before[col] ? age[col] + 1 : 1;
                else
                    age[col] = noData;
            }
        }
    });
}

} // namespace

void updateLandUseHistory(ModelState& s)
{
    if (s.yearIndex == 0)
        setInitialAges(s);
    else
        advanceAges(s);
}

} // namespace orvane
