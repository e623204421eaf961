#include "io/Demand.h"

#include "io/Folders.h"
#include "io/TextFile.h"
#include "model/Error.h"

namespace orvane {

// The demand file: the last year index n, then per block (region) n + 1 rows
// of one area per land-use type, year index 0 first. Rows beyond n would hold
// no demand, so n must cover every year of the run; nothing may follow the
// last row.
void readDemand(const Parameters& p, Tables& tables, RunResources& resources)
{
    NumberFile in(resources.demandFileName, studyPath(resources, resources.demandFileName));
    // The message begins with the two characters "/n" on purpose, in the log
    // and in what the user is shown alike: it is not a mistyped line break.
    if (!in.open()) throw Error(format("/n no demand file: %s", resources.demandFileName.c_str()), resources.demandFileName);

    const int lastYearIndex = in.readInt("the last year index");
    if (lastYearIndex > maxYearIndex)
        in.refuse(format("last year index %d above %d", lastYearIndex, maxYearIndex));
    const long long yearsOfRun = static_cast<long long>(p.endYear) - p.startYear;
    if (lastYearIndex < 0 || lastYearIndex < yearsOfRun)
        in.refuse(format("last year index %d below %lld, the last year index of a run from %d to %d", lastYearIndex,
                         yearsOfRun < 0 ? 0LL : yearsOfRun, p.startYear, p.endYear));

    const int blocks = regionsInUse(p);
    for (int r = 0; r < blocks; ++r)
        for (int y = 0; y <= lastYearIndex; ++y)
            for (int k = 0; k < p.numLandUseTypes; ++k)
                tables.demand[r][k][y] = in.readDouble(
                    blocks > 1 ? format("the demand of land-use type %d in year index %d of block %d", k, y, r)
                               : format("the demand of land-use type %d in year index %d", k, y));
    in.expectEnd();
}

} // namespace orvane
