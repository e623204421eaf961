#include "io/RegressionParameters.h"

#include "io/Folders.h"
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
void readEquations(const Parameters& p, Tables& tables, RunResources& resources, Equations kind)
{
    const bool neighborhood = kind == Equations::neighborhood;
    const std::string fileName = neighborhood                             ? std::string("alloc2.reg")
                                 : !resources.regressionFileName.empty() ? resources.regressionFileName
                                                                         : std::string("alloc1.reg");
    auto& constant = neighborhood ? tables.neighborhoodConstant : tables.regressionConstant;
    auto& factorCount = neighborhood ? tables.neighborhoodFactorCount : tables.regressionFactorCount;
    auto& coefficient = neighborhood ? tables.neighborhoodCoefficient : tables.regressionCoefficient;
    auto& factor = neighborhood ? tables.neighborhoodFactor : tables.regressionFactor;

    logWrite(resources, neighborhood ? "\n regression parameters neighborhood functions: \n" : "\n regression parameters: \n");
    NumberFile in(fileName, studyPath(resources, fileName));
    if (!in.open()) throw Error(format("no file: %s", fileName.c_str()), fileName);

    // One block per region with region-specific regression, otherwise one.
    // A switch above 1 with no regions set still reads the one block that the
    // cells of region 0 use, rather than none.
    const int blocks = p.regionSpecificRegression >= 1 && p.numRegions >= 1 ? p.numRegions : 1;
    for (int b = 0; b < blocks; ++b) {
        const std::string block = blocks > 1 ? format(" of block %d", b) : std::string();
        bool listed[maxLandUseTypes] = {};
        for (int entry = 0; entry < p.numLandUseTypes; ++entry) {
            const int t = in.readInt(format("the land-use type of entry %d%s", entry + 1, block.c_str()));
            if (t < 0 || t >= p.numLandUseTypes)
                in.refuse(format("land-use type %d of entry %d%s outside 0 to %d", t, entry + 1, block.c_str(),
                                 p.numLandUseTypes - 1));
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
                    if (v < 0 || v >= p.numDrivers)
                        in.refuse(format("driving factor %d in %s outside 0 to %d", v, term.c_str(), p.numDrivers - 1));
                    factor[b][t][k] = v;
                    continue;
                }
                // The message begins with the four characters "/n/n" on
                // purpose: they are not mistyped line breaks.
                if (v >= p.numLandUseTypes)
                    throw Error(format("/n/n ERROR: attribute value in neighborhood regression (alloc2.reg) exceeds "
                                       "number of land covers (line %d: land-use type %d in %s; the types are 0 "
                                       "to %d)",
                                       in.line(), v, term.c_str(), p.numLandUseTypes - 1),
                                "alloc2.reg", ErrorPlace::atLine(in.line()));
                // A negative type plus numDrivers would name a driving factor
                // instead of a neighbourhood layer.
                if (v < 0) in.refuse(format("negative land-use type %d in %s", v, term.c_str()));
                factor[b][t][k] = v + p.numDrivers;
            }

            if (neighborhood)
                logPrintf(resources, "nbh:  %d  %lf  %d  \n", t, constant[b][t], factorCount[b][t]);
            else
                logPrintf(resources, "loc:  %d  %lf  %d \n", t, constant[b][t], factorCount[b][t]);
        }
    }
    in.expectEnd();
}

} // namespace

void readRegressionParameters(const Parameters& p, Tables& tables, RunResources& resources)
{
    readEquations(p, tables, resources, Equations::location);
}

void readNeighborhoodRegression(const Parameters& p, Tables& tables, RunResources& resources)
{
    readEquations(p, tables, resources, Equations::neighborhood);
}

} // namespace orvane
