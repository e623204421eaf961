#pragma once

#include "engine/YearBounds.h"
#include "model/Json.h"
#include "model/ModelState.h"
#include "run/RunObserver.h"
#include "run/Simulation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// What the check of a study's inputs found: the bounds of every year.
struct InputCheck {
    std::vector<YearBounds> years;
    // In a check shared by ranks: the block of rows of every rank and the
    // memory it needs (its grids, and the rows next to its block that the
    // widest neighbourhood reaches) against what its machine has.
    struct RankMemory {
        int firstRow = 0;
        int rows = 0;
        std::uint64_t needed = 0;
        std::uint64_t available = 0;
    };
    std::vector<RankMemory> ranks;
    // Whether every year can be met, as far as its bounds show.
    bool feasible() const;
};

// Reads and checks every input of a run with the run's own readers, and
// works out the bounds of every year: those of the first year exactly, those
// of the later years on the assumption that the land use stays as in the
// first year while the ages grow (the initial ages + year index - 1), with
// each year's demand and changing drivers (a later year whose demands all
// stay as they were keeps the map of the year before, which met them: its
// cells are taken as free to compete). Writes no file, not even the log:
// the log of the last run stays as it was. An input error is thrown as the
// run would meet it (Error). The warnings of the inputs go to the observer.
InputCheck checkInputs(ModelState& state, const RunInputs& inputs, RunObserver& observer);

// The exit status of a check: 0 when every year can be met, 2 when some
// year cannot.
int exitStatusOf(const InputCheck& check);

// The check as a table (year, type, demand, smallest and largest area,
// status), one row per demand type and a row for the sum of each year,
// followed by the problems and warnings in sentences and a last line that
// sums up.
std::string inputCheckTable(const Parameters& parameters, const RunResources& resources, const InputCheck& check);

// The same as JSON: {"feasible": …, "cell_area": …, "years": [{"year", "index",
// "feasible", "study_area", "demand_sum", "sum_tolerance", "sum_status",
// "demand_types": [{"demand_type", "types", "names", "demand", "smallest",
// "largest", "tolerance", "status"}]}], "messages": […]}. Areas read back to
// the same double; one that is not finite is null.
std::string inputCheckJson(const Parameters& parameters, const RunResources& resources, const InputCheck& check);

// The bounds of one year as an element of "years" of that JSON (run.json
// holds it too).
Json yearBoundsJson(const RunResources& resources, const YearBounds& year);

// The name of land-use type type: its name in types.csv, or "type N".
std::string typeName(const RunResources& resources, int type);

// The status word of a demand type in the table and the JSON.
std::string boundsStatus(const DemandTypeBounds& bounds);

} // namespace orvane
