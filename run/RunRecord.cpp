/*
 * Turns a RunRecord into the JSON text of run.json and writes it into the output folder.
 * runRecordJson puts the version beside five sections: inputs, warnings, years, ending and
 * timings. placeJson shapes the error place and yearJson shapes each accepted year. Optional
 * values that are absent become JSON null rather than being left out, so the keys are there in
 * every record. writeRunRecord serialises the whole record afresh on every call.
 */
#include "run/RunRecord.h"

#include "engine/PassKernel.h"
#include "io/Folders.h"
#include "model/Json.h"
#include "run/InputCheck.h"

namespace orvane {

namespace {

Json placeJson(const ErrorPlace& place)
{
    // An unset line, row or column comes out as null, so every place carries all three keys.
    auto optional = [](const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); };
    return {{"line", optional(place.line)}, {"row", optional(place.row)}, {"column", optional(place.column)}};
}

Json yearJson(const RunResources& resources, const YearRecord& year)
{
    Json types = Json::array();
    for (const TypeOfYear& t : year.types)
        types.push_back({{"type", t.type},
                         {"name", typeName(resources, t.type)},
                         {"demand", jsonNumber(t.demand)},
                         {"allocated", jsonNumber(t.allocated)}});
    // A year without bounds gets null, which keeps the key present.
    return {{"year", year.year},
            {"index", year.index},
            {"passes", year.passes},
            {"average_deviation", jsonNumber(year.averageDeviation)},
            {"average_limit", jsonNumber(year.averageLimit)},
            {"largest_deviation", jsonNumber(year.largestDeviation)},
            {"largest_limit", jsonNumber(year.largestLimit)},
            {"types", std::move(types)},
            {"bounds", year.bounds ? yearBoundsJson(resources, *year.bounds) : Json(nullptr)},
            {"warnings", year.warnings},
            {"seconds", jsonNumber(year.seconds)}};
}

} // namespace

std::string runRecordJson(const RunResources& resources, const RunRecord& record)
{
    Json parameters = Json::object();
    for (const ParameterValue& value : record.parameters) {
        // A parameter marked integer goes through long long, so it is written as a whole number
        // with no fraction.
        if (value.integer)
            parameters[value.key] = static_cast<long long>(value.value);
        else
            parameters[value.key] = jsonNumber(value.value);
    }
    Json overrides = Json::object();
    for (const ParameterOverride& o : record.overrides) overrides[o.key] = o.value;
    Json inputs = {{"study_folder", record.studyFolder},
                   {"output_folder", record.outputFolder},
                   {"demand", record.demandFile},
                   {"region", record.regionFile},
                   {"mode", record.mode},
                   {"parameters", std::move(parameters)},
                   {"overrides", std::move(overrides)},
                   {"seed", record.seed ? Json(*record.seed) : Json(nullptr)},
                   {"threads", record.threads},
                   {"file_check", record.fileCheck},
                   {"large_grids", record.largeGrids},
                   {"geotiff", record.geotiff},
                   {"crs", record.crs.empty() ? Json(nullptr) : Json(record.crs)}};
    // Only a run given grids in memory tells them.
    if (!record.gridsInMemory.empty()) inputs["grids"] = record.gridsInMemory;
    Json years = Json::array();
    for (const YearRecord& year : record.years) years.push_back(yearJson(resources, year));
    // ending stays null until the run has ended, as in the record written after each accepted
    // year.
    Json ending = nullptr;
    if (record.ending)
        ending = {{"status", record.ending->status},
                  {"message", record.ending->message},
                  {"file", record.ending->file.empty() ? Json(nullptr) : Json(record.ending->file)},
                  {"place", placeJson(record.ending->place)}};
    // The instruction set of the pass: machines differ in speed, never in
    // the results.
    Json timings = {{"started", record.started},
                    {"seconds", jsonNumber(record.seconds)},
                    {"pass_instructions", passInstructionSet().name}};
    // A run shared by ranks: their number, and the reductions over them
    // with the seconds rank 0 spent in them (its waits for the others
    // included).
    const Ranks& ranks = *resources.ranks;
    // A run of one process leaves the rank keys out entirely rather than writing them for a single
    // rank.
    if (!ranks.single()) {
        timings["ranks"] = ranks.count();
        timings["reductions"] = ranks.reductions();
        timings["reduction_seconds"] = jsonNumber(ranks.reductionSeconds());
        // Holds whatever rankPeakMemory held when the record was last updated, not a fresh
        // measurement.
        timings["peak_memory"] = record.rankPeakMemory;
    }
    const Json json = {{"orvane", record.version},
                       {"inputs", inputs},
                       {"warnings", record.warnings},
                       {"years", std::move(years)},
                       {"ending", std::move(ending)},
                       {"timings", std::move(timings)}};
    return jsonText(json);
}

WriteResult writeRunRecord(const RunResources& resources, const RunRecord& record)
{
    // The text is built inside the lambda, so it is serialised only when writtenByLeadRank runs
    // it.
    return writtenByLeadRank(resources, [&] {
        // The path comes from outputPath, so the file lands in the output folder of resources
        // whatever the working directory is.
        return replaceFile(runRecordFileName, runRecordJson(resources, record), outputPath(resources, runRecordFileName));
    });
}

} // namespace orvane
