#include "io/RegressionParameters.h"

#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <string>

namespace orvane {

namespace {

enum class Equations { location, neighborhood };

// Reads alloc1.reg (location) or alloc2.reg (neighbourhood). Both files hold,
// per block (region), one entry per land-use type in any order: type number,
// constant, number of terms m, then m pairs of coefficient and variable
// number. A location variable is a driving factor number; a neighbourhood
// variable is a land-use type, stored as the layer number type + numDrivers.
//
// Each block must list every type exactly once: with a type missing, its
// equation would silently be empty (or whatever the tables held before), and
// nothing may follow the last entry.
void readEquations(ModelState& s, Equations kind)
{
    const bool neighborhood = kind == Equations::neighborhood;
    const char* fileName = neighborhood ? "alloc2.reg" : "alloc1.reg";
    auto& constant = neighborhood ? s.neighborhoodConstant : s.regressionConstant;
    auto& factorCount = neighborhood ? s.neighborhoodFactorCount : s.regressionFactorCount;
    auto& coefficient = neighborhood ? s.neighborhoodCoefficient : s.regressionCoefficient;
    auto& factor = neighborhood ? s.neighborhoodFactor : s.regressionFactor;

    logWrite(s, neighborhood ? "\n regression parameters neighborhood functions: \n" : "\n regression parameters: \n");
    NumberFile in(s, fileName);
    if (!in.open()) throw Error(format("no file: %s", fileName), fileName);

    // One block per region with region-specific regression, otherwise one.
    // A switch above 1 with no regions set still reads the one block that the
    // cells of region 0 use, rather than none.
    const int blocks = s.regionSpecificRegression >= 1 && s.numRegions >= 1 ? s.numRegions : 1;
    for (int b = 0; b < blocks; ++b) {
        const std::string block = blocks > 1 ? format(" of block %d", b) : std::string();
        bool listed[maxLandUseTypes] = {};
        for (int entry = 0; entry < s.numLandUseTypes; ++entry) {
            const int t = in.readInt(format("the land-use type of entry %d%s", entry + 1, block.c_str()));
            if (t < 0 || t >= s.numLandUseTypes)
                in.refuse(format("land-use type %d of entry %d%s outside 0 to %d", t, entry + 1, block.c_str(),
                                 s.numLandUseTypes - 1));
            if (listed[t])
                in.refuse(format("land-use type %d listed twice%s; every land-use type needs exactly one entry", t,
                                 block.c_str()));
            listed[t] = true;

            constant[b][t] = in.readDouble(format("the constant of land-use type %d%s", t, block.c_str()));
            const int m = in.readInt(format("the number of terms of land-use type %d%s", t, block.c_str()));
            if (m < 0 || m > maxTermsPerEquation)
                in.refuse(format("number of terms %d of land-use type %d%s outside 0 to %d", m, t, block.c_str(),
                                 maxTermsPerEquation));
            factorCount[b][t] = m;

            for (int k = 0; k < m; ++k) {
                const std::string term = format("term %d of land-use type %d%s", k + 1, t, block.c_str());
                coefficient[b][t][k] = in.readFloat("the coefficient of " + term);
                const int v = in.readInt((neighborhood ? "the land-use type of " : "the driving factor of ") + term);
                if (!neighborhood) {
                    if (v < 0 || v >= s.numDrivers)
                        in.refuse(format("driving factor %d in %s outside 0 to %d", v, term.c_str(), s.numDrivers - 1));
                    factor[b][t][k] = v;
                    continue;
                }
                // The message begins with the four characters "/n/n" on
                // purpose: they are not mistyped line breaks.
                if (v >= s.numLandUseTypes)
                    throw Error(format("/n/n ERROR: attribute value in neighborhood regression (alloc2.reg) exceeds "
                                       "number of land covers (line %d: land-use type %d in %s; the types are 0 "
                                       "to %d)",
                                       in.line(), v, term.c_str(), s.numLandUseTypes - 1),
                                "alloc2.reg", ErrorPlace::atLine(in.line()));
                // A negative type plus numDrivers would name a driving factor
                // instead of a neighbourhood layer.
                if (v < 0) in.refuse(format("negative land-use type %d in %s", v, term.c_str()));
                factor[b][t][k] = v + s.numDrivers;
            }

            if (neighborhood)
                logPrintf(s, "nbh:  %d  %lf  %d  \n", t, constant[b][t], factorCount[b][t]);
            else
                logPrintf(s, "loc:  %d  %lf  %d \n", t, constant[b][t], factorCount[b][t]);
        }
    }
    in.expectEnd();
}

} // namespace

void readRegressionParameters(ModelState& state) { readEquations(state, Equations::location); }

void readNeighborhoodRegression(ModelState& state) { readEquations(state, Equations::neighborhood); }

} // namespace orvane
