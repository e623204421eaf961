#include "run/Simulation.h"

#include "engine/Allocation.h"
#include "engine/AutonomousChange.h"
#include "engine/Balancing.h"
#include "engine/Diagnosis.h"
#include "engine/Neighborhood.h"
#include "io/ConversionMatrix.h"
#include "io/Demand.h"
#include "io/EarlierOutputs.h"
#include "io/DriverUpdate.h"
#include "io/FileCheck.h"
#include "io/FileWriting.h"
#include "io/Folders.h"
#include "io/GisStudy.h"
#include "io/InputFile.h"
#include "io/MainParameters.h"
#include "io/NeighborhoodSettings.h"
#include "io/RasterMaps.h"
#include "io/RegressionParameters.h"
#include "io/YearOutputs.h"
#include "model/Grids.h"
#include "model/Log.h"
#include "model/Threads.h"
#include "run/Distributed.h"
#include "run/Memory.h"
#include "run/NoSolutionReport.h"
#include "run/RunLock.h"
#include "run/RunRecord.h"
#include "run/YearSteps.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvane {

void applyModeArgument(RunInputs& inputs, const std::string& argument)
{
    if (argument == "1") inputs.metaModel = true;
    if (argument == "2") inputs.prepareProbabilityMaps = true;
}

int exitStatusOf(RunEnding ending)
{
    switch (ending) {
    case RunEnding::completed:
    case RunEnding::influenceOnly:
        return exitNormal;
    case RunEnding::failed:
        return exitFatal;
    case RunEnding::noSolution:
        return exitNoSolution;
    }
    return exitFatal;
}

RunOutcome endWithError(RunResources& s, const Error& error)
{
    RunOutcome outcome;
    outcome.ending = RunEnding::failed;
    outcome.message = error.message();
    outcome.file = error.file();
    outcome.place = error.place();
    if (error.forLog()) {
        outcome.logged = finishLog(s, error.logText());
    } else {
        closeLog(s);
        outcome.logged = false;
    }
    return outcome;
}

void resetIterationVariables(const Parameters& p, YearState& year)
{
    const int regions = regionsInUse(p);
    for (int r = 0; r < regions && r < maxRegions; ++r)
        for (int t = 0; t < p.numLandUseTypes && t < maxLandUseTypes; ++t) {
            year.iterationVariable[r][t] = 0.0f;
            year.iterationVariableResets[r][t] = 0;
        }
    year.iterationCount = 0;
}

void requestStop(const Parameters& p, YearState& year)
{
    year.iterationCount = maxIterations;
    year.yearIndex = p.endYear - p.startYear;
    year.stopRequested = true;
}

int computeDisplayInterval(const Parameters& s)
{
    long long cells = static_cast<long long>(s.numLandUseTypes) * s.numRows * s.numCols;
    long long interval = cells > 0 ? 4000000LL / cells : 30;
    if (interval < 1) interval = 1;
    if (interval > 30) interval = 30;
    return int(interval);
}

int averageLimitMark(const Parameters& s)
{
    if (s.iterationMode != 0) return 1;
    if (!(s.maxAverageDeviation > 0.0f)) return 0;
    return int(std::log(double(s.maxAverageDeviation) * 100.0) * 10.0 - 11.0);
}

double averageDeviation(const Parameters& p, const YearState& year)
{
    return double(year.totalDeviation) / (double(p.numLandUseTypes) * double(regionsInUse(p)));
}

bool needsAnotherPass(const Parameters& p, const YearState& year)
{
    if (averageDeviation(p, year) > double(p.maxAverageDeviation) && year.iterationCount < maxIterations) return true;
    if (year.iterationCount >= maxIterations) return false;
    return year.maxDeviation > p.maxIndividualDeviation;
}

namespace {

RunOutcome endedBy(RunEnding ending)
{
    RunOutcome outcome;
    outcome.ending = ending;
    return outcome;
}

// One run: the state it works on, what it was given and who watches it.
class Run {
public:
    Run(ModelState& s, const RunInputs& inputs, RunObserver& observer) : s(s), inputs(inputs), observer(observer)
    {
        startRecord();
    }

    // Everything after the directory is taken; an Error ends it here. The
    // record of the run is written as it ends, and comes back with it.
    RunOutcome execute()
    {
        RunOutcome outcome;
        try {
            outcome = loadAndSimulate();
        } catch (const Error& error) {
            passOnWarnings();
            outcome = endWithError(s, error);
        }
        endRecord(outcome);
        outcome.record = record;
        return outcome;
    }

private:
    // ---- the record of the run (run.json) ---------------------------------

    void startRecord()
    {
        record.version = ORVANE_VERSION;
        record.studyFolder = inputs.studyFolder;
        record.outputFolder = folderOf(resources, Folder::output);
        record.demandFile = inputs.demandFile;
        record.regionFile = inputs.regionFile;
        record.mode = inputs.calculateProbabilityMaps ? "calculate_probability_maps"
                      : inputs.prepareProbabilityMaps ? "prepare_probability_maps"
                      : inputs.metaModel              ? "meta_model"
                                                      : "simulation";
        record.overrides = inputs.parameterOverrides;
        record.seed = inputs.randomSeed;
        record.threads = s.threads.count();
        record.fileCheck = inputs.fileCheck;
        record.largeGrids = inputs.largeGrids;
        record.geotiff = s.gis.geotiffOutputs;
        record.crs = s.gis.crsDefinition;
        for (const GridInMemory& grid : inputs.grids)
            record.gridsInMemory.push_back(grid.name);
        record.started = localTimeNow();
        runStart = std::chrono::steady_clock::now();
    }

    // The year just accepted, into the record and run.json.
    void recordYear()
    {
        YearRecord year;
        year.year = s.startYear + s.yearIndex;
        year.index = s.yearIndex;
        year.passes = s.iterationCount;
        year.averageDeviation = averageDeviation(parameters, yearState);
        year.averageLimit = double(s.maxAverageDeviation);
        year.largestDeviation = double(s.maxDeviation);
        year.largestLimit = double(s.maxIndividualDeviation);
        const int regions = regionsCounted(parameters);
        for (int k = 0; k < s.numLandUseTypes && k < maxLandUseTypes; ++k) {
            TypeOfYear type;
            type.type = k;
            for (int r = 0; r < regions; ++r) type.demand += s.demand[r][k][s.yearIndex];
            type.allocated = s.allocatedArea[s.yearIndex][k];
            year.types.push_back(type);
        }
        if (boundsOfYear.yearIndex == s.yearIndex) year.bounds = boundsOfYear;
        record.parameters = s.parametersUsed;
        year.warnings = std::move(yearWarnings);
        yearWarnings.clear();
        const auto now = std::chrono::steady_clock::now();
        year.seconds = std::chrono::duration<double>(now - yearStart).count();
        record.years.push_back(std::move(year));
        record.seconds = std::chrono::duration<double>(now - runStart).count();
        if (!ranks.single()) record.rankPeakMemory = ranks.gather({std::int64_t(peakResidentBytes())});
        const WriteResult written = writeRunRecord(resources, record);
        if (!written)
            throw Error(format("\n not able to write file %s\n",
                               describeWriteFailure(runRecordFileName, written).c_str()),
                        runRecordFileName);
    }

    // How the run ended, into the record and run.json. A record that cannot
    // be written ends a run that went well as a failure naming it.
    void endRecord(RunOutcome& outcome)
    {
        if (yearBegun > 0 && !yearWarnings.empty()) record.warnings.insert(record.warnings.end(), yearWarnings.begin(), yearWarnings.end());
        RunEndingRecord ending;
        switch (outcome.ending) {
        case RunEnding::completed:
        case RunEnding::influenceOnly: ending.status = "completed"; break;
        case RunEnding::failed: ending.status = "failed"; break;
        case RunEnding::noSolution: ending.status = s.stopRequested ? "stopped" : "no_solution"; break;
        }
        record.parameters = s.parametersUsed;
        ending.message = outcome.message;
        ending.file = outcome.file;
        ending.place = outcome.place;
        record.ending = ending;
        record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
        if (!ranks.single()) record.rankPeakMemory = ranks.gather({std::int64_t(peakResidentBytes())});
        const WriteResult written = writeRunRecord(resources, record);
        if (written || outcome.ending == RunEnding::failed) return;
        outcome = RunOutcome{};
        outcome.ending = RunEnding::failed;
        outcome.message = "not able to write file " + describeWriteFailure(runRecordFileName, written);
        outcome.file = runRecordFileName;
    }

    static std::string localTimeNow()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[40];
        const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
        return std::string(text, length);
    }

    YearOfRun year() const { return {s.yearIndex, s.endYear - s.startYear, s.startYear + s.yearIndex}; }

    // The warnings of the inputs read since the last event, before the next;
    // the record keeps them with the year they arose in.
    void passOnWarnings()
    {
        for (const std::string& warning : s.pendingWarnings) {
            observer.warning(warning);
            (yearBegun > 0 ? yearWarnings : record.warnings).push_back(warning);
        }
        s.pendingWarnings.clear();
    }

    // The observer may hold the run here; a stop asked for since the last
    // checkpoint is taken as the Stop button's request.
    // In a run shared by ranks rank 0's front end decides for all: between
    // the passes its stop request came with the counts of the last pass
    // (AllocationCache::runSignal), elsewhere it takes a reduction.
    void checkpoint(bool betweenPasses = false)
    {
        passOnWarnings();
        observer.holdWhilePaused();
        std::int64_t stop = observer.stopRequested() ? 1 : 0;
        if (!ranks.single()) {
            if (betweenPasses) {
                stop = allocation.runSignal;
            } else {
                if (!ranks.leads()) stop = 0;
                ranks.combine(&stop, 1, 0);
            }
        }
        if (stop != 0) requestStop(parameters, yearState);
    }

    RunOutcome noSolution()
    {
        passOnWarnings();
        std::string diagnosis;
        if (yearBegun > 0 && boundsOfYear.yearIndex == yearBegun) {
            diagnosis = diagnosisText(diagnoseNoSolution(parameters, tables, yearState, boundsOfYear, passes, resources,
                                                         s.stopRequested),
                                      resources);
        } else if (yearBegun > 0) {
            diagnosis = format("Diagnosis of year %d (year index %d): no solution, stopped before the passes of the "
                               "year\n",
                               s.startYear + yearBegun, yearBegun);
        }
        return reportNoSolution(s, inputs.noSolutionReportFile, observer.programPath(), diagnosis);
    }

    RunOutcome loadAndSimulate()
    {
        // Rank 0 keeps the log and the output folder of a run shared by ranks.
        collectively(ranks, [&] {
            if (!ranks.leads()) return;
            openLog(s);
            removeStaleTemporaryFiles(folderOf(resources, Folder::output));
            clearEarlierOutputs(modes, resources);
        });
        observer.loading();
        checkpoint();

        loadRunInputs(s, updateLandUseHistory);
        displayInterval = computeDisplayInterval(s);
        if (s.historyMode > 0) writeInitialAgeGisForms(s);
        passOnWarnings();
        observer.inputsLoaded();
        s.yearIndex = 1;

        while (s.yearIndex <= s.endYear - s.startYear) {
            yearBegun = s.yearIndex;
            yearStart = std::chrono::steady_clock::now();
            passOnWarnings();
            observer.yearStarted(year());
            checkpoint();
            if (s.stopRequested) {
                s.iterationCount = maxIterations;
                return noSolution();
            }

            logPrintf(s, "\n\n\n______   year %d  ______\n", s.yearIndex);
            readLandUseMap(s);
            if (s.locationSpecificSwitch > 0 && s.metaModelMode == 0) readLocationSpecificLayers(s);
            if (s.numChangingDrivers > 0) updateChangingDrivers(s);
            if (s.fileCheckEnabled == 1)
                checkInputFiles(s);
            else if (s.yearIndex == 1)
                warnAboutMissingValues(s);
            setDemandDirections(parameters, tables, yearState, resources);
            if (s.neighborhoodSwitch > 0) {
                const NeighborhoodKernels kernels = readNeighborhoodSettings(parameters, tables, resources);
                fetchNeighborRows(s, kernels.reach);
                calculateNeighborhood(parameters, modes, yearState, grids, resources, kernels);
                if (s.neighborhoodSwitch == 2) {
                    writeYearOutputs(s);
                    logWrite(s, "\n influence calculations made");
                    requireLogWritten(closeLog(s));
                    passOnWarnings();
                    return endedBy(RunEnding::influenceOnly);
                }
            }
            resetIterationVariables(parameters, yearState);
            passOnWarnings();
            observer.computingSuitability(year(), averageLimitMark(s));
            suitabilityOfYear(s);
            if (s.calculateProbabilityMode == 1) {
                writeYearOutputs(s);
                s.iterationCount = maxIterations + 1;
                s.yearIndex = s.endYear - s.startYear;
            }
            if (s.prepareProbabilityMode == 0 && !iterateYear()) return noSolution();
            if (s.prepareProbabilityMode == 1) writeYearOutputs(s);

            s.progressPercent = s.yearIndex * 100 / (s.endYear - s.startYear);
            if (s.iterationCount < maxIterations) {
                passOnWarnings();
                observer.yearAccepted({year(), s.iterationCount, s.progressPercent});
                // The log first: what run.json tells must be in the log.
                requireLogWritten(flushLog(s));
                recordYear();
            }
            ++s.yearIndex;
            // A run killed later leaves a log that holds every completed year.
            requireLogWritten(flushLog(s));
        }

        // The last maps written, handed over whole when the front end keeps
        // them.
        IntGrid lastLandUse, lastAges;
        const bool keep = inputs.keepLastMaps && ranks.single() && s.calculateProbabilityMode == 0 && s.prepareProbabilityMode == 0 &&
                          s.neighborhoodSwitch != 2 && s.endYear > s.startYear;
        if (keep) {
            lastLandUse = std::move(s.newLandUse);
            lastAges = std::move(s.ageGrid);
        }
        releaseGrids(s);
        readClock(s);
        logPrintf(s, "\n\n-- End of simulation at: %2d:%02d:%02d.%02d -- \n\n\n", s.clockReading.hours,
                  s.clockReading.minutes, s.clockReading.seconds, s.clockReading.hundredths);
        requireLogWritten(closeLog(s));
        passOnWarnings();
        observer.runFinished(s.autonomousChangePresent == 1);
        RunOutcome outcome = endedBy(RunEnding::completed);
        if (keep) {
            outcome.lastLandUse = std::move(lastLandUse);
            outcome.lastAges = std::move(lastAges);
            outcome.lastYearIndex = s.endYear - s.startYear;
        }
        return outcome;
    }

    // The bounds of the year as warnings, in the log and to the observer. A
    // demand type's limits looser than its change are told the first year
    // they are; later years write them to the log only, so that a study
    // whose limits are loose every year is told once per type.
    void tellBounds()
    {
        YearBounds told = boundsOfYear;
        YearBounds loggedOnly;
        loggedOnly.calendarYear = boundsOfYear.calendarYear;
        loggedOnly.cellArea = boundsOfYear.cellArea;
        for (int d = 0; d < maxDemandTypes; ++d) {
            DemandTypeBounds& b = told.demandType[d];
            if (!b.inUse() || !b.looseLimit || b.cannotBeMet()) continue;
            if (!looseLimitTold[d]) {
                looseLimitTold[d] = true;
                continue;
            }
            b.looseLimit = false;
            DemandTypeBounds& logged = loggedOnly.demandType[d];
            logged.types = b.types;
            logged.demand = b.demand;
            logged.previousDemand = b.previousDemand;
            logged.tolerance = b.tolerance;
            logged.looseLimit = true;
        }
        for (const std::string& message : boundsMessages(parameters, told, resources, true))
            warnAboutInput(s, message);
        for (const std::string& message : boundsMessages(parameters, loggedOnly, resources, true))
            logPrintf(s, "\n WARNING: %s\n", message.c_str());
    }

    // A log that has lost a write ends the run: its outputs would be kept
    // without the record of how they came about.
    void requireLogWritten(bool written)
    {
        collectively(ranks, [&] {
            if (written) return;
            throw Error::unlogged(format("%s cannot be written (%s)", logFileName, std::strerror(s.logError)),
                                  logFileName);
        });
    }

    // The iterations of a year and what follows an accepted one; false when
    // the year has no solution.
    bool iterateYear()
    {
        prepareAllocation(parameters, modes, tables, yearState, grids, resources, allocation);
        // What the year's cells can give each demand type, before any pass:
        // a demand or a limit that cannot be met is told at once.
        boundsOfYear = computeYearBounds(parameters, modes, tables, yearState, grids, resources, allocation);
        tellBounds();
        passOnWarnings();
        passes.clear();
        int k = 0;
        do {
            ++s.iterationCount;
            if (!ranks.single()) allocation.runSignal = ranks.leads() && observer.stopRequested() ? 1 : 0;
            allocateCells(parameters, modes, tables, yearState, grids, resources, allocation);
            if (allocation.autonomousCodeMet) s.autonomousChangePresent = 1;
            balanceDemand(parameters, tables, grids, yearState, resources, allocation);
            passes.record(parameters, yearState);
            if (++k == displayInterval) {
                reportIterations();
                k = 0;
            }
        } while (needsAnotherPass(parameters, yearState));

        if (s.iterationCount < maxIterations && s.autonomousChangePresent == 1)
            collectively(ranks, [&] { applyAutonomousChange(parameters, modes, tables, grids); });
        if (s.iterationCount == maxIterations) return false;
        if (s.iterationCount < maxIterations) updateLandUseHistory(s);
        if (s.calculateProbabilityMode == 0 && s.iterationCount < maxIterations) writeYearOutputs(s);
        return true;
    }

    void reportIterations()
    {
        IterationProgress progress;
        progress.year = year();
        progress.iteration = s.iterationCount;
        progress.averageDeviation = averageDeviation(parameters, yearState);
        progress.largestDeviation = double(s.maxDeviation);
        progress.averageLimit = double(s.maxAverageDeviation);
        progress.largestLimit = double(s.maxIndividualDeviation);
        progress.convergenceIndicator = s.convergenceIndicator;
        progress.onlyLargestDeviationAbove =
            s.maxDeviation > s.maxIndividualDeviation && averageDeviation(parameters, yearState) < double(s.maxAverageDeviation);
        passOnWarnings();
        observer.iterationProgress(progress);
        checkpoint(true);
    }

    ModelState& s;
    // The parts of s, as the steps take them.
    Parameters& parameters = s;
    RunModes& modes = s;
    Tables& tables = s;
    YearState& yearState = s;
    Grids& grids = s;
    RunResources& resources = s;
    const Ranks& ranks = *s.ranks;
    const RunInputs& inputs;
    RunObserver& observer;
    int displayInterval = 30;
    // The allocation engine's cache, worked out anew every year.
    AllocationCache allocation;
    // The year whose steps began last, the bounds of the latest year
    // prepared and the areas of its last passes, for the diagnosis of a
    // year without solution.
    int yearBegun = 0;
    YearBounds boundsOfYear;
    // The demand types whose limits were told to be looser than their
    // change: in later years that goes to the log only.
    bool looseLimitTold[maxDemandTypes] = {};
    PassHistory passes;
    // What the run did, as run.json holds it; the warnings of the year going
    // on; the clock at the start of the run and of the year.
    RunRecord record;
    std::vector<std::string> yearWarnings;
    std::chrono::steady_clock::time_point runStart;
    std::chrono::steady_clock::time_point yearStart;
};

} // namespace

void takeRunInputs(ModelState& s, const RunInputs& inputs)
{
    s.pendingWarnings.clear();
    s.studyFolder = inputs.studyFolder;
    s.outputFolder = inputs.outputFolder;
    s.threads.setCount(inputs.threads);
    s.demandFileName = inputs.demandFile;
    s.regionFileName = inputs.regionFile;
    s.regressionFileName = inputs.regressionFile;
    s.gridsInMemory = inputs.grids;
    s.ranks = inputs.ranks ? inputs.ranks : &oneProcess();
    s.calculateProbabilityMode = inputs.calculateProbabilityMaps ? 1 : 0;
    s.prepareProbabilityMode = inputs.prepareProbabilityMaps ? 1 : 0;
    s.metaModelMode = inputs.metaModel ? 1 : 0;
    s.fileCheckEnabled = inputs.fileCheck ? 1 : 0;
    s.largeGrids = inputs.largeGrids;
    s.parameterOverrides = inputs.parameterOverrides;
    s.randomSeed = inputs.randomSeed;
    if (inputs.randomSeed) s.random.seed(*inputs.randomSeed);
    s.yearIndex = 0;
    s.lowestDriverNumber = 0;
    s.stopRequested = false;
}

RunOutcome runSimulation(ModelState& s, const RunInputs& inputs, RunObserver& observer)
{
    // The output folder of a run of its own is made when missing.
    const std::string& outputFolder = inputs.outputFolder.empty() ? inputs.studyFolder : inputs.outputFolder;
    if (!outputFolder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(outputFolder, error);
        if (error)
            return endWithError(s, Error::unlogged(format("the output folder %s cannot be made (%s)",
                                                          outputFolder.c_str(), error.message().c_str()),
                                                   outputFolder));
    }
    // One run per output folder, held until this function is left in any
    // way. A refused run writes nothing, not even the log, and leaves the
    // state of the run that holds the folder alone.
    // In a run shared by ranks rank 0 holds it for all.
    const Ranks& ranks = inputs.ranks ? *inputs.ranks : oneProcess();
    RunLock lock;
    std::string refused;
    if (ranks.leads()) {
        lock = RunLock::take(outputFolder);
        if (!lock.held()) refused = lock.problem().empty() ? "the output folder is held" : lock.problem();
    }
    ranks.broadcast(refused, 0);
    if (!refused.empty()) return endWithError(s, Error::unlogged(refused));
    clearForNewRun(s);
    takeRunInputs(s, inputs);
    observer.runStarted();

    return Run(s, inputs, observer).execute();
}

} // namespace orvane
