/*
 * Reads an ensemble's summary.json from a folder into an EnsembleSummary: for each scenario, its
 * members, its years, its probability and changed maps, and its area envelopes. A file that cannot
 * be opened gives a StudyError, and any missing key or wrong type in the JSON is turned into a
 * StudyError naming the summary's path.
 */
#include "orvane/ensemble.h"

#include "model/Json.h"

#include <fstream>
#include <sstream>

namespace orvane {

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StudyError("no file " + path + ": the folder holds no ensemble's summary", path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

EnsembleSummary openEnsemble(const std::string& folder)
{
    // A slash is added only when the folder is not empty and does not already end in one: "out"
    // gives out/summary.json, and "" gives summary.json.
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "summary.json";
    const std::string text = readText(path);
    EnsembleSummary summary;
    summary.folder = folder;
    try {
        const Json json = Json::parse(text);
        summary.study = json.at("study").get<std::string>();
        for (const Json& s : json.at("scenarios")) {
            ScenarioSummary scenario;
            scenario.name = s.at("name").get<std::string>();
            scenario.members = s.at("members").get<std::vector<int>>();
            scenario.years = s.at("years").get<std::vector<int>>();
            for (const Json& m : s.at("probability"))
                scenario.probability.push_back(
                    {m.at("type").get<int>(), m.at("year").get<int>(), m.at("file").get<std::string>()});
            for (const Json& m : s.at("changed"))
                scenario.changed.push_back({0, m.at("year").get<int>(), m.at("file").get<std::string>()});
            for (const Json& a : s.at("areas")) {
                AreaEnvelope area;
                area.type = a.at("type").get<int>();
                area.name = a.at("name").get<std::string>();
                area.year = a.at("year").get<int>();
                // The five values min, q1, median, q3 and max give each area's envelope across the
                // scenario's members.
                area.minimum = a.at("min").get<double>();
                area.lowerQuartile = a.at("q1").get<double>();
                area.median = a.at("median").get<double>();
                area.upperQuartile = a.at("q3").get<double>();
                area.maximum = a.at("max").get<double>();
                scenario.areas.push_back(std::move(area));
            }
            summary.scenarios.push_back(std::move(scenario));
        }
    } catch (const Json::exception& error) {
        throw StudyError(path + ": not an ensemble's summary (" + std::string(error.what()) + ")", path);
    }
    return summary;
}

} // namespace orvane
