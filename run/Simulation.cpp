#include "run/Simulation.h"

#include "engine/Allocation.h"
#include "engine/AutonomousChange.h"
#include "engine/Balancing.h"
#include "engine/Neighborhood.h"
#include "io/ConversionMatrix.h"
#include "io/Demand.h"
#include "io/DriverUpdate.h"
#include "io/FileCheck.h"
#include "io/FileWriting.h"
#include "io/GisStudy.h"
#include "io/MainParameters.h"
#include "io/NeighborhoodSettings.h"
#include "io/RasterMaps.h"
#include "io/RegressionParameters.h"
#include "io/YearOutputs.h"
#include "model/Fatal.h"
#include "model/Frontend.h"
#include "model/Grids.h"
#include "model/Log.h"
#include "run/NoSolutionReport.h"
#include "run/RunLock.h"
#include "run/YearSteps.h"

#include <cmath>

namespace orvane {

void resetIterationVariables(ModelState& s)
{
    const int regions = regionsInUse(s);
    for (int r = 0; r < regions && r < maxRegions; ++r)
        for (int t = 0; t < s.numLandUseTypes && t < maxLandUseTypes; ++t) s.iterationVariable[r][t] = 0.0f;
    s.iterationCount = 0;
}

void requestStop(ModelState& s)
{
    s.iterationCount = maxIterations;
    s.yearIndex = s.endYear - s.startYear;
    s.stopRequested = true;
}

int computeDisplayInterval(const ModelState& s)
{
    long long cells = static_cast<long long>(s.numLandUseTypes) * s.numRows * s.numCols;
    long long interval = cells > 0 ? 4000000LL / cells : 30;
    if (interval < 1) interval = 1;
    if (interval > 30) interval = 30;
    return int(interval);
}

int iterbarPosition(const ModelState& s)
{
    if (s.iterationMode != 0) return 1;
    if (!(s.maxAverageDeviation > 0.0f)) return 0;
    return int(std::log(double(s.maxAverageDeviation) * 100.0) * 10.0 - 11.0);
}

double averageDeviation(const ModelState& s)
{
    return double(s.totalDeviation) / (double(s.numLandUseTypes) * double(regionsInUse(s)));
}

bool needsAnotherPass(const ModelState& s)
{
    if (averageDeviation(s) > double(s.maxAverageDeviation) && s.iterationCount < maxIterations) return true;
    if (s.iterationCount >= maxIterations) return false;
    return s.maxDeviation > s.maxIndividualDeviation;
}

namespace {

void displayUpdate(ModelState& s)
{
    Frontend& window = *s.frontend;
    window.setVisible(Control::maxdevlabel, s.maxDeviation > s.maxIndividualDeviation &&
                                                averageDeviation(s) < double(s.maxAverageDeviation));
    window.setIterbarSelectionEnd(s.convergenceIndicator);
    window.chartDataPoint(chartYellow, double(s.convergenceIndicator) + 1.0);
    window.chartUpdate();
    window.setStatusText(std::to_string(s.iterationCount));
    window.processMessages();
}

// The iterations of a year and what follows an accepted one.
void iterateYear(ModelState& s, int displayInterval)
{
    prepareAllocation(s);
    int k = 0;
    do {
        ++s.iterationCount;
        allocateCells(s);
        balanceDemand(s);
        if (++k == displayInterval) {
            displayUpdate(s);
            k = 0;
        }
    } while (needsAnotherPass(s));

    if (s.iterationCount < maxIterations && s.autonomousChangePresent == 1) applyAutonomousChange(s);
    if (s.iterationCount == maxIterations) reportNoSolution(s);
    if (s.iterationCount < maxIterations) updateLandUseHistory(s);
    if (s.calculateProbabilityMode == 0 && s.iterationCount < maxIterations) writeYearOutputs(s);
}

} // namespace

RunResult runSimulation(ModelState& s)
{
    Frontend& window = *s.frontend;
    const std::vector<std::string> args = window.arguments();
    const bool commandLineRun = args.size() >= 2;

    // Start of a run: the two file names.
    window.setVisible(Control::pausebutton, true);
    window.setVisible(Control::Image3, false);
    if (!window.fileCheckOnChecked()) s.fileCheckEnabled = 0;

    const std::string selectedDemand = window.selectedDemandFile();
    const std::string selectedRegion = window.selectedRegionFile();
    bool demandChosen = false;
    bool regionChosen = false;
    if (!selectedDemand.empty()) {
        demandChosen = true;
    } else if (!commandLineRun) {
        window.setStatusText("select demand");
    } else {
        s.demandFileName = args[0];
        demandChosen = true;
    }
    if (demandChosen) {
        if (!selectedRegion.empty()) {
            regionChosen = true;
        } else if (!commandLineRun) {
            window.setStatusText("select region");
        } else {
            s.regionFileName = args[1];
            if (args.size() >= 3) {
                if (args[2] == "1") s.metaModelMode = 1;
                if (args[2] == "2") s.prepareProbabilityMode = 1;
            }
            regionChosen = true;
            // A command-line run has the check off; only a front end that
            // offers the check on its own command line (orvane-run
            // --file-check) has the item checked at this point.
            if (!window.fileCheckOnChecked()) s.fileCheckEnabled = 0;
            window.beep(1000, 500);
        }
    }
    if (!demandChosen || !regionChosen) return RunResult::notStarted;

    // One run per working directory, held until this function is left in any
    // way. A refused run writes nothing, not even the log, and leaves the
    // state of the run that holds the directory alone.
    RunLock lock = RunLock::take();
    if (!lock.held()) fatalErrorWithoutLog(s, lock.problem());
    clearForNewRun(s);

    window.setVisible(Control::BitBtn1, true);
    if (!selectedRegion.empty()) s.regionFileName = selectedRegion;
    if (!selectedDemand.empty()) s.demandFileName = selectedDemand;
    s.yearIndex = 0;
    s.lowestDriverNumber = 0;
    s.stopRequested = false;
    window.setYearBarPosition(0);

    if (!openLog(s)) fatalErrorWithoutLog(s, "log.fil cannot be created in the working directory");
    removeStaleTemporaryFiles();
    window.setStatusText("Loading...");
    window.processMessages();

    readMainParameters(s);
    prepareGisStudy(s);
    // Random initial ages of historyMode 2 differ from run to run.
    if (s.historyMode == 2) seedRandomFromClock(s);
    const int displayInterval = computeDisplayInterval(s);
    if (s.metaModelMode == 1) findLowestDriverNumber(s);
    allocateGrids(s);
    updateLandUseHistory(s);
    readDriverLayers(s);
    readDemand(s);
    readRegressionParameters(s);
    if (s.neighborhoodSwitch > 0) readNeighborhoodRegression(s);
    readConversionMatrix(s);
    readRegionMap(s);
    if (s.historyMode > 0) writeInitialAgeGisForms(s);
    window.setVisible(Control::PerformanceGraph1, true);
    s.yearIndex = 1;

    // The years.
    while (s.yearIndex <= s.endYear - s.startYear) {
        window.setStatusText("Updating input information...");
        window.chartDataPoint(chartRed, 100.0);
        window.chartUpdate();
        window.processMessages();
        if (s.stopRequested) {
            s.iterationCount = maxIterations;
            reportNoSolution(s);
        }

        logPrintf(s, "\n\n\n______   year %d  ______\n", s.yearIndex);
        readLandUseMap(s);
        if (s.locationSpecificSwitch > 0 && s.metaModelMode == 0) readLocationSpecificLayers(s);
        if (s.numChangingDrivers > 0) updateChangingDrivers(s);
        if (s.fileCheckEnabled == 1) checkInputFiles(s);
        setDemandDirections(s);
        if (s.neighborhoodSwitch > 0) {
            calculateNeighborhood(s, readNeighborhoodSettings(s));
            if (s.neighborhoodSwitch == 2) {
                writeYearOutputs(s);
                logWrite(s, "\n influence calculations made");
                closeLog(s);
                window.showFinishedBox();
                throw RunEnded(RunEnding::influenceOnly, exitNormal, "influence calculations made");
            }
        }
        resetIterationVariables(s);
        window.setIterbarPosition(iterbarPosition(s));
        window.setStatusText("Calculating preference maps....");
        suitabilityOfYear(s);
        if (s.calculateProbabilityMode == 1) {
            writeYearOutputs(s);
            s.iterationCount = maxIterations + 1;
            s.yearIndex = s.endYear - s.startYear;
        }
        if (s.prepareProbabilityMode == 0) iterateYear(s, displayInterval);
        if (s.prepareProbabilityMode == 1) writeYearOutputs(s);

        s.progressPercent = s.yearIndex * 100 / (s.endYear - s.startYear);
        if (s.iterationCount < maxIterations) window.setYearBarPosition(s.progressPercent);
        ++s.yearIndex;
        // A run killed later leaves a log that holds every completed year.
        flushLog(s);
    }

    // Normal end.
    window.setVisible(Control::pausebutton, false);
    releaseGrids(s);
    window.setVisible(Control::Button4, true);
    window.setVisible(Control::BitBtn1, false);
    window.setVisible(Control::maxdevlabel, false);
    window.setVisible(Control::PerformanceGraph1, false);
    if (s.autonomousChangePresent == 1) window.setVisible(Control::Image3, true);
    window.beep(500, 200);
    readClock(s);
    logPrintf(s, "\n\n-- End of simulation at: %2d:%02d:%02d.%02d -- \n\n\n", s.clockReading.hours,
              s.clockReading.minutes, s.clockReading.seconds, s.clockReading.hundredths);
    closeLog(s);
    if (!commandLineRun)
        window.showFinishedBox();
    else
        window.terminate();
    return RunResult::completed;
}

} // namespace orvane
