#include "run/YearSteps.h"

#include "engine/LandUseHistory.h"
#include "engine/Suitability.h"
#include "io/RasterMaps.h"

namespace orvane {

void updateLandUseHistory(ModelState& s)
{
    if (s.yearIndex != 0) {
        advanceAges(s, s);
    } else if (s.historyMode > 0) {
        drawInitialAges(s, s, s);
        writeInitialAges(s);
    } else if (s.historyMode == 0) {
        readInitialAges(s);
    }
}

void suitabilityOfYear(ModelState& s)
{
    if (s.metaModelMode == 1) readPreparedSuitability(s);
    calculateSuitability(s, s, s, s, s);
}

} // namespace orvane
