/*
 * Builds the account of a year that ended without a solution. PassHistory keeps the allocated
 * areas of the latest 64 passes in a ring that record fills after each balancing;
 * diagnoseNoSolution reads them oldest first, classifies how each type's deviation behaved and
 * picks one likely cause, giving the year's bounds precedence over the behaviour of the passes.
 * diagnosisText turns that account into log lines. A type is judged by the area of its whole
 * demand type, summed over the types set in its demand type's bounds.
 */
#include "engine/Diagnosis.h"

#include "model/Error.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Resets that say more than an occasional overshoot.
constexpr int manyResets = 10;

// Prefixes a positive area with '+' so that a difference from demand reads with its sign; zero and
// negative areas are left as areaText gives them.
std::string signedArea(double area)
{
    std::string text = areaText(area);
    if (area > 0.0) text.insert(text.begin(), '+');
    return text;
}

// Area of demand type d at the i-th held pass.
double demandTypeArea(const PassHistory& history, int i, unsigned types)
{
    // types is a bit set of land-use types; every bit up to maxLandUseTypes is tested, and record
    // leaves unused types at 0.
    double area = 0.0;
    for (int k = 0; k < maxLandUseTypes; ++k)
        if (types & 1u << k) area += history.area(i, k);
    return area;
}

// A pass meets the limits when the deviation is within maxIndividualDeviation and that deviation
// spread over all counted type-region pairs is within maxAverageDeviation.
bool meetsLimits(const Parameters& p, double area, double demand, int typesCounted)
{
    const float deviation = float(deviationOf(p, area, demand));
    return deviation <= p.maxIndividualDeviation && double(deviation) / typesCounted <= double(p.maxAverageDeviation);
}

} // namespace

void PassHistory::record(const Parameters& p, const YearState& year)
{
    // The slot wraps at capacity: the 65th pass overwrites the first. The year index is clamped so
    // that allocatedArea is never read outside its rows.
    const int slot = int(passes_ % capacity);
    const int y = std::clamp(year.yearIndex, 0, maxYearIndex);
    for (int k = 0; k < maxLandUseTypes; ++k) area_[slot][k] = k < p.numLandUseTypes ? year.allocatedArea[y][k] : 0.0;
    ++passes_;
}

double PassHistory::area(int i, int k) const
{
    // first is the count of passes already overwritten. Example: after 70 passes 64 are held,
    // first is 6, and i 0 reads slot 6, the oldest pass still held.
    const long first = passes_ - held();
    return area_[(first + i) % capacity][k];
}

const char* trendName(DeviationTrend trend)
{
    switch (trend) {
    case DeviationTrend::withinLimits:
        return "within its limits";
    case DeviationTrend::shrinking:
        return "shrinking";
    case DeviationTrend::stuck:
        return "stuck";
    case DeviationTrend::oscillating:
        return "oscillating";
    case DeviationTrend::wandering:
        return "wandering";
    }
    // Reached only for a value outside the enumerators.
    return "wandering";
}

Diagnosis diagnoseNoSolution(const Parameters& p, const Tables& tables, const YearState& year,
                             const YearBounds& bounds, const PassHistory& history, const RunResources& resources,
                             bool stopped)
{
    Diagnosis diagnosis;
    // A stop request moves year.yearIndex to the last year: the bounds keep
    // the year diagnosed.
    diagnosis.yearIndex = bounds.yearIndex;
    // The result uses the bounds' year rather than year.yearIndex.
    diagnosis.calendarYear = bounds.calendarYear;
    diagnosis.passes = history.passes();
    diagnosis.passesHeld = history.held();
    diagnosis.stopped = stopped;
    diagnosis.bounds = boundsMessages(p, bounds, resources, false);
    const int y = std::clamp(bounds.yearIndex, 0, maxYearIndex);
    const int held = history.held();
    // At least 1, so the average in meetsLimits never divides by zero.
    const int typesCounted = std::max(1, p.numLandUseTypes * regionsInUse(p));

    for (int k = 0; k < p.numLandUseTypes && k < maxLandUseTypes; ++k) {
        const int d = std::clamp(p.demandTypeOf[k], 0, maxDemandTypes - 1);
        const DemandTypeBounds& range = bounds.demandType[d];
        // A demand type with no types recorded in its bounds is judged on type k alone.
        const unsigned types = range.types != 0 ? range.types : 1u << k;
        TypeDiagnosis t;
        t.type = k;
        // Demand and resets are taken from region index 0 only.
        t.demand = tables.demand[0][k][y];
        t.smallest = range.smallest;
        t.largest = range.largest;
        t.iterationVariableResets = year.iterationVariableResets[0][k];
        t.allocated = held > 0 ? demandTypeArea(history, held - 1, types) : 0.0;

        // The deviation over the held passes.
        double first = 0.0, second = 0.0;
        // values keeps the first two distinct areas met; distinct counts up to 3, which stands for
        // more than two.
        double values[2] = {};
        int distinct = 0;
        int changes = 0;
        for (int i = 0; i < held; ++i) {
            const double area = demandTypeArea(history, i, types);
            const double deviation = std::fabs(area - t.demand);
            (i < held / 2 ? first : second) += deviation;
            if (distinct < 3) {
                bool seen = false;
                for (int v = 0; v < distinct && v < 2; ++v) seen |= values[v] == area;
                if (!seen) {
                    if (distinct < 2) values[distinct] = area;
                    ++distinct;
                }
            }
            // changes counts passes whose area differs from the one before, so an oscillation
            // needs at least two switches.
            if (i > 0 && area != demandTypeArea(history, i - 1, types)) ++changes;
        }
        // Example of shrinking: with 4 passes held, deviations 100 and 100 give a first-half mean
        // of 100, and 80 and 70 a second-half mean of 75, below 90.
        if (held > 0 && meetsLimits(p, t.allocated, t.demand, typesCounted))
            t.trend = DeviationTrend::withinLimits;
        else if (held > 1 && distinct == 1)
            t.trend = DeviationTrend::stuck;
        else if (distinct == 2 && changes >= 2)
            t.trend = DeviationTrend::oscillating;
        else if (held > 1 && second / double(held - held / 2) < 0.9 * first / double(std::max(held / 2, 1)))
            t.trend = DeviationTrend::shrinking;
        else
            t.trend = DeviationTrend::wandering;
        // With fewer than two distinct areas the entry never filled stays 0. The causes below are
        // tried in order: the year's bounds first, then the mismatch of sum and study area, cells
        // without open type, and last the trend and the resets.
        t.low = std::min(values[0], values[1]);
        t.high = std::max(values[0], values[1]);

        // The most likely cause, the year's bounds first.
        if (range.aboveRange)
            t.cause = "the map cannot hold its demand: at most " + areaText(range.largest) +
                      " may take it this year (see the bounds above)";
        else if (range.belowRange)
            t.cause = "the map cannot shrink it to its demand: at least " + areaText(range.smallest) +
                      " must keep it this year (see the bounds above)";
        else if (range.differingDemands)
            t.cause = "the types of its demand type ask for different areas, which no one area meets";
        else if (range.finerThanCell)
            t.cause = "the deviation limit is finer than one cell of " + areaText(p.cellArea) +
                      ": no whole number of cells meets its demand";
        else if (bounds.sumMismatch)
            t.cause = "the demands add up to " + areaText(bounds.demandSum) + " but the study area holds " +
                      areaText(bounds.studyArea) + ", so some type must miss its demand";
        else if (bounds.cellsWithoutType > 0)
            t.cause = "some allocated cells have no type open to them";
        else if (t.trend == DeviationTrend::withinLimits)
            t.cause = "none: it meets its demand, other types kept the year open";
        else if (t.trend == DeviationTrend::oscillating)
            t.cause = "the balancing flips its cells between " + areaText(t.low) + " and " + areaText(t.high) +
                      ": cells of equal score change together, so no pass lands within the limits";
        else if (t.iterationVariableResets >= manyResets)
            t.cause = "its iteration variable passed +-1.5 and was set back to 0 " +
                      std::to_string(t.iterationVariableResets) +
                      " times: the scores of the cells open to it keep the balancing from reaching its demand";
        else if (t.trend == DeviationTrend::stuck)
            t.cause = "its area no longer changes: the balancing's pushes move no cell to or from it";
        else if (t.trend == DeviationTrend::shrinking)
            t.cause = "it was still coming closer to its demand when the passes ran out";
        else
            t.cause = "its area moves without coming closer to its demand, pushed about by the balancing of the "
                      "other types";
        diagnosis.types.push_back(t);
    }
    return diagnosis;
}

std::string diagnosisText(const Diagnosis& diagnosis, const RunResources& resources)
{
    // stopped tells a run that was stopped from one that ran out of passes.
    std::string text = format("Diagnosis of year %d (year index %d): no solution, %s after %ld passes\n",
                              diagnosis.calendarYear, diagnosis.yearIndex,
                              diagnosis.stopped ? "stopped" : "no pass within the deviation limits", diagnosis.passes);
    for (const std::string& line : diagnosis.bounds) text += "  " + line + "\n";
    for (const TypeDiagnosis& t : diagnosis.types) {
        text += "  " + typeText(resources, t.type) + ": demand " + areaText(t.demand) + ", allocated " +
                areaText(t.allocated) + " at the last pass, range " + areaText(t.smallest) + " to " +
                areaText(t.largest) + "; deviation ";
        // Without a held pass there is no trend, so none is named.
        if (diagnosis.passesHeld == 0) {
            text += "not measured (no pass)";
        } else {
            text += std::string(trendName(t.trend));
            // An oscillation shows both of its deviations; any other trend shows the deviation of
            // the last pass.
            if (t.trend == DeviationTrend::oscillating)
                text += " between " + signedArea(t.low - t.demand) + " and " + signedArea(t.high - t.demand);
            else
                text += " at " + signedArea(t.allocated - t.demand);
            text += " over the last " + std::to_string(diagnosis.passesHeld) + " passes";
        }
        text += "; iteration variable reset " + std::to_string(t.iterationVariableResets) + " times\n";
        text += "    likely cause: " + t.cause + "\n";
    }
    return text;
}

} // namespace orvane
