#pragma once

#include "engine/YearBounds.h"
#include "io/FileWriting.h"
#include "model/Error.h"
#include "model/ModelState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What a run did, as data: the inputs it used, every year it accepted and
// how it ended. The run keeps it up to date and writes it as run.json into
// its output folder (docs/files.md gives the schema), whole or not at all,
// at the end of every year and at its ending; its result holds it too.

inline constexpr const char* runRecordFileName = "run.json";

// The area of one land-use type in an accepted year.
struct TypeOfYear {
    int type = 0;
    double demand = 0.0;    // summed over the regions in use
    double allocated = 0.0; // in the accepted allocation, before autonomous change
};

// One accepted year.
struct YearRecord {
    int year = 0;  // calendar year
    int index = 0; // year index, from 1
    int passes = 0;
    double averageDeviation = 0.0;
    double averageLimit = 0.0;
    double largestDeviation = 0.0;
    double largestLimit = 0.0;
    std::vector<TypeOfYear> types;
    // The bounds of the year, worked out before its passes, as --check
    // gives them; none in a run that makes no allocation.
    std::optional<YearBounds> bounds;
    std::vector<std::string> warnings;
    double seconds = 0.0;
};

// How the run ended, in the words of run.json: "completed", "no_solution",
// "failed" or "stopped".
struct RunEndingRecord {
    std::string status;
    std::string message;
    std::string file;
    ErrorPlace place;
};

struct RunRecord {
    // The inputs used.
    std::string version;
    std::string studyFolder;
    std::string outputFolder;
    std::string demandFile;
    std::string regionFile;
    std::string mode; // "simulation", "calculate_probability_maps", "prepare_probability_maps", "meta_model"
    std::vector<ParameterValue> parameters;
    std::vector<ParameterOverride> overrides;
    std::optional<std::uint32_t> seed;
    int threads = 0;
    bool fileCheck = false;
    bool largeGrids = false;
    bool geotiff = false;
    std::string crs;
    // The raster inputs given in memory in place of their files, by name.
    std::vector<std::string> gridsInMemory;

    // Warnings of the inputs before the first year.
    std::vector<std::string> warnings;
    std::vector<YearRecord> years;
    std::optional<RunEndingRecord> ending;

    // When the run started (local time, ISO 8601) and the seconds it took.
    std::string started;
    double seconds = 0.0;
    // A run shared by ranks: the peak resident memory of every rank so far,
    // in bytes.
    std::vector<std::int64_t> rankPeakMemory;
};

// The record as the text of run.json.
std::string runRecordJson(const RunResources& resources, const RunRecord& record);

// Writes run.json into the output folder of resources, whole or not at all.
WriteResult writeRunRecord(const RunResources& resources, const RunRecord& record);

} // namespace orvane
