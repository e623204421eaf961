/*
 * Checks a study's inputs by running the run's own readers without writing any file, and works out
 * the demand bounds of each year. It then reports them as a text table or as JSON. checkInputs
 * keeps the front end's run-mode flags through a guard whose destructor restores them, and loads
 * every input. Across ranks, it gathers each rank's rows and memory. The first year goes through
 * the full preparation up to suitability; each later year only rereads drivers and demands and
 * ages the first year's ages. Every year then gets computeYearBounds with one shared
 * AllocationCache. The table and the JSON both describe each year through boundsStatus and
 * boundsMessages.
 */
#include "run/InputCheck.h"

#include "engine/Allocation.h"
#include "engine/Balancing.h"
#include "engine/LandUseHistory.h"
#include "engine/Neighborhood.h"
#include "io/ConversionMatrix.h"
#include "io/Demand.h"
#include "io/DriverUpdate.h"
#include "io/FileCheck.h"
#include "io/GisStudy.h"
#include "io/MainParameters.h"
#include "io/NeighborhoodSettings.h"
#include "io/RasterMaps.h"
#include "io/RegressionParameters.h"
#include "model/Error.h"
#include "model/Grids.h"
#include "model/Json.h"
#include "model/Log.h"
#include "run/Distributed.h"
#include "run/Memory.h"
#include "run/YearSteps.h"

#include <bit>
#include <cmath>

namespace orvane {

namespace {

// The list is cleared after it is handed on, so each warning reaches the observer once, however
// often this is called.
void passOnWarnings(RunResources& resources, RunObserver& observer)
{
    for (const std::string& warning : resources.pendingWarnings) observer.warning(warning);
    resources.pendingWarnings.clear();
}

} // namespace

// An index outside the names read gives a made-up name. For example, type 7 with five names gives
// "type 7", and so does any negative type.
std::string typeName(const RunResources& resources, int type)
{
    if (type >= 0 && std::size_t(type) < resources.gis.typeNames.size()) return resources.gis.typeNames[std::size_t(type)];
    return "type " + std::to_string(type);
}

// With no years checked, the check counts as feasible.
bool InputCheck::feasible() const
{
    for (const YearBounds& year : years)
        if (!year.feasible()) return false;
    return true;
}

int exitStatusOf(const InputCheck& check) { return check.feasible() ? exitNormal : exitNoSolution; }

InputCheck checkInputs(ModelState& s, const RunInputs& inputs, RunObserver& observer)
{
    Parameters& parameters = s;
    RunModes& modes = s;
    Tables& tables = s;
    YearState& year = s;
    Grids& grids = s;
    RunResources& resources = s;

    // The log of the last run stays as it is: this check logs to nothing.
    closeLog(s);
    clearForNewRun(s);
    // The front end's run-mode flags are left as they were, whatever the
    // check meets.
    struct KeptModes {
        // The guard's kept copy is taken when it is built, before takeRunInputs and the mode
        // resets below. Its destructor puts back those five flags on return and on a thrown Error
        // alike.
        RunModes& modes;
        const RunModes kept;
        ~KeptModes()
        {
            modes.calculateProbabilityMode = kept.calculateProbabilityMode;
            modes.prepareProbabilityMode = kept.prepareProbabilityMode;
            modes.metaModelMode = kept.metaModelMode;
            modes.fileCheckEnabled = kept.fileCheckEnabled;
            modes.largeGrids = kept.largeGrids;
        }
    } keptModes{modes, modes};
    takeRunInputs(s, inputs);
    // The check is of an allocation run, whatever the probability modes say.
    s.calculateProbabilityMode = 0;
    s.prepareProbabilityMode = 0;
    observer.loading();

    // The inputs of the whole run, read as the run reads them; drawn initial
    // ages are not written to age.0.
    loadRunInputs(s, [&](ModelState&) {
        // A positive history mode draws the initial ages, zero reads them, and a negative mode
        // does neither.
        if (s.historyMode > 0)
            drawInitialAges(parameters, grids, resources);
        else if (s.historyMode == 0)
            readInitialAges(s);
    });
    passOnWarnings(resources, observer);
    observer.inputsLoaded();

    InputCheck check;
    if (!s.ranks->single()) {
        // This is the memory for the rows next to the block, as fetchNeighborRows fetches them:
        // two grids (land use and region), above and below, 24 rows each. For example, 1000
        // columns give 2 × 2 × 24 × 1000 × 4 = 384000 bytes with 4-byte ints.
        const std::uint64_t halo = 2u * 2u * 24u * std::uint64_t(std::max(s.numCols, 0)) * sizeof(int);
        // Each rank sends four numbers: first row, row count, bytes needed and bytes available.
        // The gather joins them in rank order, and the loop below cuts them into groups of four,
        // ignoring a trailing partial group.
        const std::vector<std::int64_t> all = s.ranks->gather(
            {s.firstRowHeld(), s.rowsHeld(), std::int64_t(runMemoryBytes(parameters, modes) + halo),
             std::int64_t(availableMemoryBytes())});
        for (std::size_t k = 0; k + 3 < all.size(); k += 4)
            check.ranks.push_back({int(all[k]), int(all[k + 1]), std::uint64_t(all[k + 2]), std::uint64_t(all[k + 3])});
    }
    const int years = s.endYear - s.startYear;
    // A copy of the ages is taken before the year loop, so each later year adds its offset to the
    // first year's ages, not to the last year's.
    std::vector<int> initialAges(s.ageGrid.data(), s.ageGrid.data() + s.ageGrid.size());
    AllocationCache cache;
    for (int y = 1; y <= years; ++y) {
        s.yearIndex = y;
        observer.yearStarted({y, years, s.startYear + y});
        if (y == 1) {
            // The first year as the run begins it, up to its suitability.
            readLandUseMap(s);
            if (s.locationSpecificSwitch > 0 && s.metaModelMode == 0) readLocationSpecificLayers(s);
            readChangingDrivers(s);
            if (s.fileCheckEnabled == 1)
                checkInputFiles(s);
            else
                warnAboutMissingValues(s);
            // Told before the suitability, which a missing value may make
            // fail.
            passOnWarnings(resources, observer);
            setDemandDirections(parameters, tables, year, resources);
            if (s.neighborhoodSwitch > 0) {
                const NeighborhoodKernels kernels = readNeighborhoodSettings(parameters, tables, resources);
                // The neighbour rows must be in place before calculateNeighborhood, and
                // kernels.reach sets how many rows are fetched on each side.
                fetchNeighborRows(s, kernels.reach);
                calculateNeighborhood(parameters, modes, year, grids, resources, kernels);
            }
            resetIterationVariables(parameters, year);
            suitabilityOfYear(s);
        } else {
            // The land use of the first year, the ages grown since.
            readChangingDrivers(s);
            setDemandDirections(parameters, tables, year, resources);
            // A year whose demands all stay as they were keeps the map of the
            // year before, which met them: the first year's map would not.
            for (int r = 0; r < maxRegions; ++r)
                if (year.unchangedDemandCount[r] == s.numLandUseTypes) year.unchangedDemandCount[r] = 0;
            int* age = s.ageGrid.data();
            const int* region = s.regionGrid.data();
            for (std::size_t i = 0; i < initialAges.size(); ++i)
                age[i] = region[i] > unallocatedCodeLimit && initialAges[i] != noData ? initialAges[i] + (y - 1)
                                                                                     : noData;
        }
        // The cache lives across the loop, so each year's preparation can reuse what an earlier
        // year left in it.
        prepareAllocation(parameters, modes, tables, year, grids, resources, cache);
        check.years.push_back(computeYearBounds(parameters, modes, tables, year, grids, resources, cache));
        passOnWarnings(resources, observer);
    }
    // The grids are released once every year is checked, but not when an Error leaves the loop
    // early.
    releaseGrids(s);
    return check;
}

std::string boundsStatus(const DemandTypeBounds& b)
{
    // The flags are tested in this order, and the first one set decides the word. For example, a
    // type both above range and with loose limits shows "above range".
    if (b.differingDemands) return "demands differ";
    if (b.aboveRange) return "above range";
    if (b.belowRange) return "below range";
    if (b.finerThanCell) return "finer than a cell";
    if (b.looseLimit) return "loose limits";
    return "ok";
}

std::string inputCheckTable(const Parameters& p, const RunResources& resources, const InputCheck& check)
{
    std::string text = format("%-6s %-28s %12s %12s %12s  %s\n", "year", "type", "demand", "smallest", "largest",
                              "status");
    std::vector<std::string> messages;
    int failing = 0;
    for (const YearBounds& year : check.years) {
        for (const DemandTypeBounds& b : year.demandType) {
            if (!b.inUse()) continue;
            text += format("%-6d %-28s %12.1f %12.1f %12.1f  %s\n", year.calendarYear,
                           demandTypeText(resources, b).c_str(), b.demand, b.smallest, b.largest,
                           boundsStatus(b).c_str());
        }
        // The sum row puts the study area in both the smallest and largest columns, since the
        // demands must add up to it exactly.
        text += format("%-6d %-28s %12.1f %12.1f %12.1f  %s\n", year.calendarYear, "sum of the demands",
                       year.demandSum, year.studyArea, year.studyArea, year.sumMismatch ? "sum differs" : "ok");
        // The messages are collected across all years and printed after the whole table, not under
        // each year.
        for (std::string& message : boundsMessages(p, year, resources, true)) messages.push_back(std::move(message));
        if (!year.feasible()) ++failing;
    }
    if (!messages.empty()) text += "\n";
    for (const std::string& message : messages) text += message + "\n";
    if (!check.ranks.empty()) {
        constexpr double gib = 1024.0 * 1024.0 * 1024.0;
        text += "\n";
        for (std::size_t k = 0; k < check.ranks.size(); ++k) {
            const InputCheck::RankMemory& rank = check.ranks[k];
            text += format("rank %zu: rows %d to %d, %.2f GiB of memory needed, %.2f GiB available\n", k,
                           rank.firstRow, rank.firstRow + rank.rows - 1, double(rank.needed) / gib,
                           double(rank.available) / gib);
        }
    }
    text += "\n";
    // The summary line uses "year" only when exactly one year was checked.
    if (failing == 0)
        text += format("every year can be met (%zu %s checked)\n", check.years.size(),
                       check.years.size() == 1 ? "year" : "years");
    else
        text += format("%d of %zu %s cannot be met\n", failing, check.years.size(),
                       check.years.size() == 1 ? "year" : "years");
    return text;
}

Json yearBoundsJson(const RunResources& resources, const YearBounds& year)
{
    Json demandTypes = Json::array();
    for (int d = 0; d < maxDemandTypes; ++d) {
        const DemandTypeBounds& b = year.demandType[d];
        if (!b.inUse()) continue;
        Json types = Json::array(), names = Json::array();
        // Clearing the lowest set bit each pass visits the types of the mask in rising order. For
        // example, a mask of binary 1010 yields types 1 and then 3.
        for (unsigned left = b.types; left != 0; left &= left - 1) {
            const int k = std::countr_zero(left);
            types.push_back(k);
            names.push_back(typeName(resources, k));
        }
        demandTypes.push_back({{"demand_type", d},
                               {"types", std::move(types)},
                               {"names", std::move(names)},
                               {"demand", jsonNumber(b.demand)},
                               {"smallest", jsonNumber(b.smallest)},
                               {"largest", jsonNumber(b.largest)},
                               {"tolerance", jsonNumber(b.tolerance)},
                               {"status", boundsStatus(b)}});
    }
    return {{"year", year.calendarYear},
            {"index", year.yearIndex},
            {"feasible", year.feasible()},
            {"study_area", jsonNumber(year.studyArea)},
            {"demand_sum", jsonNumber(year.demandSum)},
            {"sum_tolerance", jsonNumber(year.sumTolerance)},
            {"sum_status", year.sumMismatch ? "sum differs" : "ok"},
            {"demand_types", std::move(demandTypes)}};
}

std::string inputCheckJson(const Parameters& p, const RunResources& resources, const InputCheck& check)
{
    Json years = Json::array();
    std::vector<std::string> messages;
    for (const YearBounds& year : check.years) {
        years.push_back(yearBoundsJson(resources, year));
        for (std::string& message : boundsMessages(p, year, resources, true)) messages.push_back(std::move(message));
    }
    Json json = {{"feasible", check.feasible()},
                 {"cell_area", jsonNumber(p.cellArea)},
                 {"years", std::move(years)},
                 {"messages", messages}};
    // The "ranks" key is added only in a check shared by ranks, so a single-process check has no
    // such key.
    if (!check.ranks.empty()) {
        Json ranks = Json::array();
        for (std::size_t k = 0; k < check.ranks.size(); ++k) {
            const InputCheck::RankMemory& rank = check.ranks[k];
            ranks.push_back({{"rank", k},
                             {"first_row", rank.firstRow},
                             {"rows", rank.rows},
                             {"memory_needed", rank.needed},
                             {"memory_available", rank.available}});
        }
        json["ranks"] = std::move(ranks);
    }
    return jsonText(json);
}

} // namespace orvane
