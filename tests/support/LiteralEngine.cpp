/*
 * Computes cell allocation, per-type cell counts and one demand-balancing step written out step by
 * step against a ModelState, and draws random states to run them on. fillRandomCase sizes the
 * state, allocates its grids and draws every input these routines read, with region codes,
 * conversion codes and driver values placed near the thresholds the routines test.
 * setRandomIterationVariables redraws only the iteration variables of a case. literalAllocateCells
 * writes newLandUse, which literalCountCells and literalBalanceDemand then read.
 */
#include "support/LiteralEngine.h"

#include "model/Error.h"
#include "model/Grids.h"
#include "model/Log.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace orvane::test {

void literalAllocateCells(ModelState& s)
{
    const int T = s.numLandUseTypes;
    for (int row = 0; row < s.numRows; ++row) {
        for (int col = 0; col < s.numCols; ++col) {
            // Codes between -9999 and -9900 (exclusive) are fixed, codes above -9900 are
            // allocated, and -9999 or below is outside. -9900 itself falls in no branch, so its
            // newLandUse keeps whatever it held.
            const int g = s.regionGrid[row][col];

            // Fixed cell: keeps its land use.
            if (g > -9999 && g < -9900) s.newLandUse[row][col] = s.landUse[row][col];

            // Allocated cell.
            if (g > -9900) {
                const int cur = s.landUse[row][col];
                // -3 is the floor that marks a type as ruled out. A type must score above it to be
                // chosen, so if none does, bestType stays 0 and best stays -3.
                float best = -3.0f;
                int bestType = 0;
                bool keep = false;
                // With region-specific regression the region code itself indexes iterationVariable
                // and demandDirection; otherwise row 0 is used.
                const int r = s.regionSpecificRegression == 1 ? g : 0;

                for (int k = 0; k < T; ++k) {
                    // Score, with the elasticity bonus of the current type.
                    float score;
                    // For example, suitability 0.5, iteration variable 0.1 and elasticity 0.5 give
                    // the current type 1.1, while another type with the same values scores 0.6.
                    if (k == cur && s.elasticity[k] < 1.0f)
                        score = s.suitability[k][row][col] + s.iterationVariable[r][k] + s.elasticity[k];
                    else
                        score = s.suitability[k][row][col] + s.iterationVariable[r][k];

                    // A shrinking type of elasticity 1 takes no cells.
                    if (s.demandDirection[r][k] == -1 && k != cur && s.elasticity[k] == 1.0f) score = -3.0f;

                    // Conversion rule.
                    const int c = s.conversionMatrix[cur][k];
                    // Code 1 allows the change; 0 forbids it. Codes 2 to 99 read a driver whose
                    // truncated value, if 0 (as for 0.7 or -0.7), forbids it. That driver value
                    // then meets the same age tests as codes past ±100. For example, 105 needs age
                    // 5 or more, -103 needs age below 3, and 1012 needs age 12 or more. Codes 100,
                    // 1000, -50 and -100 leave the score as it was.
                    if (c != 1) {
                        int v = 1;
                        const int a = s.ageGrid[row][col];
                        if (c == 0) score = -3.0f;
                        // Driver layers are indexed from lowestDriverNumber, so when it is 2, code
                        // 2 reads layer 0.
                        if (1 < c && c < 100) v = int(s.driverLayers[c - s.lowestDriverNumber][row][col]);
                        if (v == 0) score = -3.0f;
                        if (std::abs(c) > 100) v = c;
                        if (100 < v && v < 1000 && a < v - 100) score = -3.0f;
                        if (v < -100 && a >= std::abs(v) - 100) score = -3.0f;
                        if (v > 1000 && a < v - 1000) score = -3.0f;
                        // The flag is set for every examined pair with a value above 1000, whether
                        // or not that type wins and even if it was already ruled out.
                        if (v > 1000) s.autonomousChangePresent = 1;
                    }

                    // Choice: strictly greater, so a tie keeps the lower type.
                    if (score > best) {
                        best = score;
                        bestType = k;
                    }

                    // Held type.
                    if (k == cur && s.elasticity[k] == 1.0f &&
                        (s.demandDirection[r][k] == 0 || s.demandDirection[r][k] == 1))
                        keep = true;
                }

                // Throws only when no type scored above the floor and the current type is not held
                // by elasticity 1 with steady or growing demand.
                if (best == -3.0f && !keep)
                    throw Error(format("\n too many constraints defined: allow.txt and the age rules leave no "
                                       "land-use type open to the cell at row %d, column %d (counted from 0), which "
                                       "holds land use %d in cov_all.%d at age %d \n",
                                       row, col, cur, s.yearIndex - 1, s.ageGrid[row][col]));
                // This runs after the error check, so an over-constrained cell still throws even
                // when every cell is meant to keep its use.
                if (s.unchangedDemandCount[r] == T) keep = true;
                s.newLandUse[row][col] = keep ? cur : bestType;
            }

            // Outside the study area.
            if (g <= -9999) s.newLandUse[row][col] = -9999;
        }
    }
}

// Every one of the maxLandUseTypes slots is written; slots past numLandUseTypes stay 0, and codes
// such as -9999 or 42 match no type.
void literalCountCells(const ModelState& s, int count[maxLandUseTypes])
{
    for (int k = 0; k < maxLandUseTypes; ++k) {
        count[k] = 0;
        if (k >= s.numLandUseTypes) continue;
        for (int row = 0; row < s.numRows; ++row)
            for (int col = 0; col < s.numCols; ++col)
                if (s.newLandUse[row][col] == k) ++count[k];
    }
}

void literalBalanceDemand(ModelState& s)
{
    const int y = s.yearIndex;
    const int T = s.numLandUseTypes;
    const int R = s.regionSpecificRegression == 1 ? s.numRegions : 1;
    // outputSwitch 2 or -2 silences every log line of the step.
    const bool writeLine = std::abs(s.outputSwitch) != 2;

    // 1.
    if (writeLine) logPrintf(s, "\n%d\t", s.iterationCount);

    // 2. Steps and random divisors.
    long long demandTypeCells[maxRegions][maxDemandTypes];
    float randomDivisor[maxDemandTypes];
    for (int d = 0; d <= s.maxDemandType; ++d) {
        for (int r = 0; r < R; ++r) {
            demandTypeCells[r][d] = 0;
            // Steps grow by 0.00005 on each call, and they divide the correction, so corrections
            // shrink as iterations go on.
            s.iterationStep[r][d] = float(double(s.iterationStep[r][d]) + 0.00005);
        }
        // One divisor per demand type, a whole number from 1 to 101, drawn in demand-type order; a
        // larger divisor gives a smaller correction this step.
        randomDivisor[d] = float(int(s.random() % 101u) + 1);
    }

    // 3. Whole cells of each type, and of each demand type per region index.
    for (int k = 0; k < T; ++k) {
        long long cells = 0;
        for (int row = 0; row < s.numRows; ++row) {
            for (int col = 0; col < s.numCols; ++col) {
                if (s.newLandUse[row][col] != k) continue;
                ++cells;
                int e = 0;
                if (s.regionSpecificRegression == 1) {
                    const int g = s.regionGrid[row][col];
                    // Codes below -9900 are shifted by 9998, so fixed -9998 counts in region 0 and
                    // -9999 becomes -1, which the range test below skips.
                    e = g < -9900 ? g + 9998 : g;
                }
                // Cells add up per demand type, so types that share a demand type are measured
                // against one shared area in step 6.
                if (e >= 0 && e < R) ++demandTypeCells[e][s.demandTypeOf[k]];
            }
        }
        // allocatedArea counts every cell of the type, whatever its region.
        s.allocatedArea[y][k] = double(cells) * s.cellArea;
    }

    // 4.
    if (writeLine) {
        for (int k = 0; k < T; ++k) logPrintf(s, "%8.1f\t", s.allocatedArea[y][k]);
        logPrintf(s, "*\t");
    }

    // 5.
    s.maxDeviation = 0.0f;
    s.totalDeviation = 0.0f;

    // 6.
    for (int k = 0; k < T; ++k) {
        for (int r = 0; r < R; ++r) {
            const int d = s.demandTypeOf[k];
            const double A = double(demandTypeCells[r][d]) * s.cellArea;
            const double D = s.demand[r][k][y];

            double iv = s.iterationVariable[r][k];
            // For example, area 12 against demand 10, with cellArea 1, 100 region cells, step 0.05
            // and divisor 2, lowers the variable by 2 / 10 = 0.2.
            iv = iv - ((A - D) / s.cellArea) /
                          (double(s.regionCellCount[r]) * double(s.iterationStep[r][d]) * double(randomDivisor[d]));
            s.iterationVariable[r][k] = float(iv);

            // A variable beyond ±1.5 is reset to 0, not held at the limit.
            if (std::fabs(s.iterationVariable[r][k]) > 1.5f) s.iterationVariable[r][k] = 0.0f;

            if (writeLine) logPrintf(s, "%4.3f\t", s.iterationVariable[r][k]);

            double dev;
            // Mode 0 gives percent of demand (A 12 against D 10 gives 20), or percent of one cell
            // when demand is 0 or less; modes 1 and 2 both give the absolute area difference.
            if (s.iterationMode == 0) {
                if (D > 0)
                    dev = std::fabs((A - D) / D * 100.0);
                else
                    dev = std::fabs((A - D) / s.cellArea * 100.0);
            } else {
                dev = std::fabs(A - D);
            }
            if (dev > s.maxDeviation) s.maxDeviation = float(dev);
            s.totalDeviation = float(s.totalDeviation + dev);
        }
    }

    // 7.
    const double n = double(T) * double(R);
    if (writeLine) logPrintf(s, "*\t%4.2f\t%4.2f", s.maxDeviation, s.totalDeviation / n);

    // 8. Convergence indicator.
    if (s.iterationMode == 0) {
        // 10 ln(100 x average) - 10, truncated toward zero: an average of 0.01 gives -10. A zero
        // total is set to 0 directly, since the log of 0 is undefined.
        if (s.totalDeviation == 0.0f)
            s.convergenceIndicator = 0;
        else
            s.convergenceIndicator = int(10.0 * std::log(100.0 * s.totalDeviation / n) - 10.0);
    } else {
        // The average's excess over maxAverageDeviation is truncated, and anything at or below 0
        // becomes 1, giving 0. For example, an average of 9 against a limit of 2 gives 5 ln 7,
        // about 9.7, stored as 9.
        int t = int(s.totalDeviation / n - s.maxAverageDeviation);
        if (t <= 0) t = 1;
        s.convergenceIndicator = int(5.0 * std::log(double(t)));
    }
}

} // namespace orvane::test

namespace orvane::test {

namespace {

// Seeded Mersenne Twister: below(n) takes the output modulo n, so n must be positive, and from
// picks an array entry by such an index. The order of draws therefore fixes the case a seed gives.
class Draw {
public:
    explicit Draw(unsigned seed) : random_(seed) {}
    int below(int n) { return int(random_() % unsigned(n)); }
    template <class T, std::size_t N> T from(const T (&values)[N]) { return values[below(int(N))]; }

private:
    std::mt19937 random_;
};

} // namespace

void fillRandomCase(ModelState& s, unsigned seed)
{
    Draw draw(seed);
    // One case in eight has 10 types; the rest have 1 to 5.
    s.numLandUseTypes = draw.below(8) == 0 ? 10 : 1 + draw.below(5);
    const int T = s.numLandUseTypes;
    s.numRegions = 1;
    s.numRows = 1 + draw.below(40);
    s.numCols = 1 + draw.below(9);
    s.numDrivers = 8;
    s.lowestDriverNumber = draw.below(4) == 0 ? 2 : 0;
    s.neighborhoodSwitch = 0;
    s.locationSpecificSwitch = 0;
    s.metaModelMode = 0;
    s.regionSpecificRegression = draw.below(2);
    allocateGrids(s, s, s);

    const float elasticities[] = {0.0f, 0.5f, 1.0f, 1.2f};
    const int directions[] = {-1, 0, 1};
    for (int k = 0; k < T; ++k) {
        s.elasticity[k] = draw.from(elasticities);
        s.demandDirection[0][k] = draw.from(directions);
    }
    // In a quarter of the cases the count is T, which makes every allocated cell keep its use;
    // otherwise it is 0 to T-1, as the modulo maps T to 0.
    s.unchangedDemandCount[0] = draw.below(4) == 0 ? T : draw.below(T + 1) % T;

    const int codes[] = {1, 1, 1, 1, 1, 0, 100, 1000, -50, -100, 150, 105, -103, -110, 1003, 1012, 2, 3, 5, 7};
    for (int from = 0; from < T; ++from)
        for (int to = 0; to < T; ++to) {
            // Mostly a cell may stay in its type, so that few areas stop the run.
            int c = from == to && draw.below(5) != 0 ? 1 : draw.from(codes);
            // A driver code below lowestDriverNumber is raised to it, so the layer index c -
            // lowestDriverNumber is never negative.
            if (c > 1 && c < 100 && c < s.lowestDriverNumber) c = s.lowestDriverNumber;
            s.conversionMatrix[from][to] = c;
        }
    // Values truncating to 0, and values past 100 and 1000, let driver codes reach every branch of
    // the age tests.
    const float driverValues[] = {0.0f, 0.7f, -0.7f, 1.0f, 50.0f, 250.0f, 103.5f, -150.0f, -104.0f, 1004.0f, 1010.9f, 5.5f};
    for (int slot = 0; slot < s.layerCount; ++slot)
        for (int row = 0; row < s.numRows; ++row)
            for (int col = 0; col < s.numCols; ++col) s.driverLayers[slot][row][col] = draw.from(driverValues);

    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col) {
            int g = 0;
            // The codes cover fixed, outside, -9900 (which no branch handles), -9901, codes below
            // -9999, and, without region-specific regression, the negative allocated code -5000.
            switch (draw.below(12)) {
            case 0: g = -9998; break;
            case 1: g = -9999; break;
            case 2: g = -9900; break;
            case 3: g = -9901; break;
            case 4: g = -10005; break;
            case 5: g = s.regionSpecificRegression == 1 ? 0 : -5000; break;
            default: g = 0;
            }
            s.regionGrid[row][col] = g;
            int cur = draw.below(T);
            // Some fixed or outside cells hold a land use outside 0 to T-1, which fixed cells copy
            // unchanged into newLandUse.
            if (g < -9900 && draw.below(3) == 0) cur = draw.below(2) == 0 ? -9999 : 42;
            s.landUse[row][col] = cur;
            // Starting values run from -1 to T, so cells that no branch writes keep values that
            // may match no type.
            s.newLandUse[row][col] = draw.below(T + 2) - 1;
            s.ageGrid[row][col] = draw.below(13);
            // Suitabilities are mostly eighths from 0 to 1; one draw in sixty is -5, below the -3
            // floor.
            for (int k = 0; k < T; ++k)
                s.suitability[k][row][col] = draw.below(60) == 0 ? -5.0f : float(draw.below(9)) / 8.0f;
        }

    // Balancing.
    s.yearIndex = 1;
    s.iterationCount = 0;
    const double cellAreas[] = {1.0, 0.25, 2.5};
    s.cellArea = draw.from(cellAreas);
    s.regionCellCount[0] = 0;
    for (int row = 0; row < s.numRows; ++row)
        for (int col = 0; col < s.numCols; ++col) {
            const int g = s.regionGrid[row][col];
            // Counts the cells that literalBalanceDemand places in region 0: codes 0 and -9998.
            if ((g < -9900 ? g + 9998 : g) == 0) ++s.regionCellCount[0];
        }
    // Kept at least 1, so the correction never divides by zero cells.
    if (s.regionCellCount[0] == 0) s.regionCellCount[0] = 1;
    s.maxDemandType = 0;
    for (int k = 0; k < T; ++k) {
        // Demand types may repeat or skip values; maxDemandType bounds the per-demand-type loops
        // of balancing.
        s.demandTypeOf[k] = draw.below(T);
        if (s.demandTypeOf[k] > s.maxDemandType) s.maxDemandType = s.demandTypeOf[k];
    }
    const bool unchangedYear = draw.below(4) == 0;
    for (int k = 0; k < T; ++k) {
        // Demands are whole numbers of cells, from 0 up to an even share plus one, times cellArea.
        // In a quarter of the cases year 1 repeats year 0 for every type.
        s.demand[0][k][0] = double(draw.below(s.numRows * s.numCols / T + 2)) * s.cellArea;
        s.demand[0][k][1] = unchangedYear || draw.below(3) == 0 ? s.demand[0][k][0]
                                                                : double(draw.below(s.numRows * s.numCols / T + 2)) * s.cellArea;
    }
    const float seeds[] = {0.05f, 0.001f, 0.1f, 0.02f};
    s.iterationSeed = draw.from(seeds);
    const int modes[] = {0, 0, 1, 2};
    s.iterationMode = draw.from(modes);
    const int switches[] = {0, 1, 2, -2};
    s.outputSwitch = draw.from(switches);
    s.maxAverageDeviation = float(draw.below(5));

    // Drawn last, from a seed derived from seed, so the iteration variables can be redrawn alone
    // for the same case.
    setRandomIterationVariables(s, seed);
}

void setRandomIterationVariables(ModelState& s, unsigned seed)
{
    Draw draw(seed * 2654435761u + 17u);
    // A third of the variables are drawn in steps of 1/333 from just past -1.5 up to about 1.5;
    // the rest are sixteenths from -1.5 to 1.5.
    for (int k = 0; k < s.numLandUseTypes; ++k)
        s.iterationVariable[0][k] = draw.below(3) == 0 ? float(draw.below(1000) - 500) / 333.0f
                                                       : float(draw.below(49) - 24) / 16.0f;
}

} // namespace orvane::test
