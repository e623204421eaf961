#pragma once

#include "engine/AllocationCache.h"
#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

// Why cells of the study area cannot take any type of a demand type in a
// year, in cells. A cell counts once, for the first reason that closes the
// lowest type of the demand type at it.
struct ClosedCells {
    int conversion = 0;                // code 0 in allow.txt from the cell's type
    int ageRule = 0;                   // an age rule, of allow.txt or of a driving factor's value
    int zoning[maxDrivers] = {};       // driving factor d holds 0 at the cell
    int fixed = 0;                     // fixed cells of other types
    int heldBy[maxLandUseTypes] = {};  // held by type j at elasticity 1
    int shrinkingAtElasticity1 = 0;    // the type's demand shrinks at elasticity 1: it takes no new cell
    int unchangedDemand = 0;           // every demand unchanged: every cell keeps its type
};

// What one demand type can have in a year. Areas are cells x cellArea, in
// the unit of the demand.
struct DemandTypeBounds {
    // Bit k for each land-use type k of the demand type; 0 for a demand
    // type that no land-use type has.
    unsigned types = 0;
    // The demand of its lowest type this year and last year.
    double demand = 0.0;
    double previousDemand = 0.0;
    // The cells the balancing counts for it whatever a pass does, and the
    // cells that may hold it (constant cells of its types included).
    long smallestCells = 0;
    long largestCells = 0;
    double smallest = 0.0;
    double largest = 0.0;
    // What the smallest area is made of: fixed cells, cells held at
    // elasticity 1, cells kept because no demand changes, and allocated
    // cells open to its types alone.
    long fixedCells = 0;
    long heldCells = 0;
    long keptCells = 0;
    long onlyOpenCells = 0;
    // The largest deviation from the demand the limits accept on their own
    // (the individual limit, or the average limit taken by this type alone).
    double tolerance = 0.0;
    // The areas the limits accept for every type of the demand type.
    double acceptedLow = 0.0;
    double acceptedHigh = 0.0;
    ClosedCells closed;

    // Its types ask for different areas that no one area meets.
    bool differingDemands = false;
    // The demand cannot be met: above what may hold it, or below what must
    // keep it, beyond the tolerance.
    bool aboveRange = false;
    bool belowRange = false;
    // No whole number of cells within the range lies within the limits.
    bool finerThanCell = false;
    // The limits accept a year with less than half of the demanded change.
    bool looseLimit = false;

    bool inUse() const { return types != 0; }
    bool cannotBeMet() const { return differingDemands || aboveRange || belowRange || finerThanCell; }
};

// The bounds of a year, worked out from the cells as prepareAllocation left
// them: per demand type the smallest and largest area the allocation can
// give it, and whether the demands and the deviation limits can be met.
struct YearBounds {
    int yearIndex = 0;
    int calendarYear = 0;
    double cellArea = 0.0;
    // Cells of the study area that hold or take a type.
    long studyCells = 0;
    double studyArea = 0.0;
    // Allocated cells to which no type is open (the pass stops at them).
    long cellsWithoutType = 0;
    DemandTypeBounds demandType[maxDemandTypes];
    // The sum of the demands, and the difference from the study area that
    // the limits can accept at the most.
    double demandSum = 0.0;
    double sumTolerance = 0.0;
    bool sumMismatch = false;

    // Whether nothing the bounds show keeps the year from being met.
    bool feasible() const;
    // Whether the limits accept less than half of some demanded change.
    bool anyLooseLimit() const;
};

// Works out the bounds of the year from the cells prepareAllocation
// prepared (cache) and the constant cells it wrote into newLandUse: one
// sweep over the cells, in row blocks whose counts are summed, so that the
// result does not depend on the number of threads.
YearBounds computeYearBounds(const Parameters& parameters, const RunModes& modes, const Tables& tables,
                             const YearState& year, const Grids& grids, const RunResources& resources,
                             const AllocationCache& cache);

// The deviation of an allocated area from a demand as the balancing measures
// it: percent of the demand (of the cell area for a demand of 0) in
// iteration mode 0, area otherwise.
double deviationOf(const Parameters& parameters, double area, double demand);

// "type 3 (Urban)", or "type 3" when the type has no name of its own;
// "type 2 (Crops) and type 3 (Pasture)" for a demand type of two types.
std::string typeText(const RunResources& resources, int type);
std::string demandTypeText(const RunResources& resources, const DemandTypeBounds& bounds);

// Area as the messages write it: "4800 ha", with one decimal when not whole.
std::string areaText(double area);

// The problems of the year in sentences, each starting "year 2016: ": the
// demands that cannot be met and why, demands that do not add up, limits
// finer than a cell; with looseLimits also the limits that accept less than
// half of a demanded change.
std::vector<std::string> boundsMessages(const Parameters& parameters, const YearBounds& bounds,
                                        const RunResources& resources, bool looseLimits);

} // namespace orvane
