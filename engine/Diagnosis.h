#pragma once

#include "engine/YearBounds.h"
#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

// The allocated areas of the last passes of a year, in a fixed ring, for the
// account of a year without solution. The run records every pass after its
// balancing; recording never allocates.
class PassHistory {
public:
    static constexpr int capacity = 64;

    // Forgets the passes of an earlier year.
    void clear() { passes_ = 0; }
    // The areas of the pass just balanced (year.allocatedArea of the year).
    void record(const Parameters& parameters, const YearState& year);
    // Passes recorded since clear(), and how many of them are held.
    long passes() const { return passes_; }
    int held() const { return passes_ < capacity ? int(passes_) : capacity; }
    // Area of type k at the i-th held pass, oldest first.
    double area(int i, int k) const;

private:
    double area_[capacity][maxLandUseTypes] = {};
    long passes_ = 0;
};

// How the deviation of a demand type from its demand behaved over the held
// passes.
enum class DeviationTrend {
    withinLimits, // the last pass met the limits for it
    shrinking,    // it came closer to the demand
    stuck,        // the same area at every held pass
    oscillating,  // back and forth between two areas
    wandering,    // it moved without coming closer
};

const char* trendName(DeviationTrend trend);

// The account of one land-use type.
struct TypeDiagnosis {
    int type = 0;
    // Demand, area of its demand type at the last pass, and the range of
    // the year (YearBounds).
    double demand = 0.0;
    double allocated = 0.0;
    double smallest = 0.0;
    double largest = 0.0;
    DeviationTrend trend = DeviationTrend::wandering;
    // The two areas of an oscillation, the lower first.
    double low = 0.0;
    double high = 0.0;
    int iterationVariableResets = 0;
    // The most likely cause, in one sentence.
    std::string cause;
};

struct Diagnosis {
    int yearIndex = 0;
    int calendarYear = 0;
    long passes = 0;
    int passesHeld = 0;
    bool stopped = false;
    // The year's problems as boundsMessages gives them.
    std::vector<std::string> bounds;
    std::vector<TypeDiagnosis> types;
};

// Why the year of `bounds` ended without solution: its bounds (computed when
// its cells were prepared), the passes held and the resets of the iteration
// variables. stopped: the run was stopped rather than running out of passes.
Diagnosis diagnoseNoSolution(const Parameters& parameters, const Tables& tables, const YearState& year,
                             const YearBounds& bounds, const PassHistory& history, const RunResources& resources,
                             bool stopped);

// The account as lines of text, ending with a line end.
std::string diagnosisText(const Diagnosis& diagnosis, const RunResources& resources);

} // namespace orvane
