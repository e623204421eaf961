// The plan of an ensemble or a calibration, read with toml11 (docs/files.md,
// "Ensemble plans").

#include "orvane/ensemble.h"

#include "ensemble/Text.h"

#include <toml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane {

namespace {

namespace fs = std::filesystem;

// The plan's checks: every fault names the plan and, where a value is to
// blame, its line.
class PlanReader {
public:
    // file_ is put at the head of every message and is given to each StudyError, so every fault
    // raised through this reader names the plan it came from.
    PlanReader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string& what) const { throw StudyError(file_ + ": " + what, file_); }
    [[noreturn]] void fail(const toml::value& value, const std::string& what) const
    {
        const int line = int(value.location().line());
        throw StudyError(file_ + ", line " + std::to_string(line) + ": " + what, file_, line);
    }

    // Gives a pointer into the parsed tree, or null when the key is absent or table is not a table
    // at all. The callers read null as "not given" and fall back to a default, so the pointer must
    // not outlive the root it came from.
    const toml::value* find(const toml::value& table, const std::string& key) const
    {
        if (!table.is_table()) return nullptr;
        const auto& t = table.as_table();
        const auto found = t.find(key);
        return found == t.end() ? nullptr : &found->second;
    }

    // Fails on a key of table that is not among known: a misspelt key is
    // never passed over.
    void onlyKeys(const toml::value& table, const std::set<std::string>& known, const std::string& where) const
    {
        // table must be a TOML table here. The fault is raised at the line of the stray value, and
        // where names the part of the plan, as in "unknown key sede in the plan".
        for (const auto& [key, value] : table.as_table())
            if (!known.count(key)) fail(value, "unknown key " + key + " in " + where);
    }

    // An absent key gives otherwise, which is empty unless the caller passes one. A key that is
    // present but not a string is always a fault, never a fallback, so study = 3 fails at its own
    // line.
    std::string text(const toml::value& table, const std::string& key, const std::string& otherwise = {}) const
    {
        const toml::value* v = find(table, key);
        if (!v) return otherwise;
        if (!v->is_string()) fail(*v, key + " must be a text in quotes");
        return v->as_string().str;
    }

    // The bounds are inclusive and apply only to a value that is written in the plan; otherwise is
    // returned unchecked. For example, replicates = 0 with low 1 gives "replicates = 0: must be
    // from 1 to 99999".
    std::int64_t integer(const toml::value& table, const std::string& key, std::int64_t otherwise, std::int64_t low,
                         std::int64_t high) const
    {
        const toml::value* v = find(table, key);
        if (!v) return otherwise;
        if (!v->is_integer()) fail(*v, key + " must be a whole number");
        const std::int64_t value = v->as_integer();
        if (value < low || value > high)
            fail(*v, key + " = " + std::to_string(value) + ": must be from " + std::to_string(low) + " to " +
                         std::to_string(high));
        return value;
    }

    // Accepts integers as well as floats, so range = [0, 1] and range = [0.0, 1.0] read alike.
    // fail never returns, so no value is needed after it.
    double number(const toml::value& v, const std::string& what) const
    {
        if (v.is_integer()) return double(v.as_integer());
        if (v.is_floating()) return v.as_floating();
        fail(v, what + " must be a number");
    }

    // Only a TOML boolean is accepted; a quoted "true" or the number 1 is a fault.
    bool boolean(const toml::value& table, const std::string& key, bool otherwise) const
    {
        const toml::value* v = find(table, key);
        if (!v) return otherwise;
        if (!v->is_boolean()) fail(*v, key + " must be true or false");
        return v->as_boolean();
    }

    // A value of --set: a number or a text.
    std::string settingValue(const toml::value& v, const std::string& key) const
    {
        // Integers become their decimal text, floats go through shortestText, and booleans, arrays
        // and tables fail, so each setting ends up held as text.
        if (v.is_string()) return v.as_string().str;
        if (v.is_integer()) return std::to_string(v.as_integer());
        if (v.is_floating()) return shortestText(v.as_floating());
        fail(v, key + ": a value of main.1 must be a number or a text");
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// An empty path stays empty, so callers can still test for "not given" after resolving. Relative
// paths are joined to folder, and lexically_normal folds away "." and ".." without touching the
// disk: folder /data/plans with ../maps/x.fil gives /data/maps/x.fil.
std::string absoluteIn(const std::string& folder, const std::string& path)
{
    if (path.empty()) return path;
    fs::path p(path);
    if (p.is_relative()) p = fs::path(folder) / p;
    return p.lexically_normal().string();
}

// Resolves against the process's current folder rather than the plan's, and the error code of
// fs::absolute is not looked at.
std::string absoluteHere(const std::string& path)
{
    std::error_code ignored;
    fs::path p = fs::absolute(fs::path(path), ignored);
    return p.lexically_normal().string();
}

// settingProblem gives an empty text when the setting passes; any other text becomes the fault,
// blamed at the line of where.
void checkSetting(const PlanReader& reader, const toml::value& where, const Setting& setting)
{
    const std::string problem = settingProblem(setting);
    if (!problem.empty()) reader.fail(where, problem);
}

// A distribution is an inline table with exactly one key, which names its kind; for example, {
// triangular = [0.1, 0.2, 0.5] } gives low 0.1, mode 0.2 and high 0.5.
Distribution distributionOf(const PlanReader& reader, const std::string& key, const toml::value& v)
{
    if (!v.is_table() || v.as_table().size() != 1)
        reader.fail(v, key + ": a distribution is one of { uniform = [LOW, HIGH] }, { normal = [MEAN, SD] }, "
                        "{ triangular = [LOW, MODE, HIGH] }, { list = [VALUE, ...] }");
    const auto& [kind, values] = *v.as_table().begin();
    if (!values.is_array()) reader.fail(values, key + ": the " + kind + " distribution takes a list");
    const auto& list = values.as_array();
    Distribution d;
    // Checks the count before converting, and form shows the expected shape in the message, as in
    // "x: uniform = [LOW, HIGH]".
    auto numbers = [&](std::size_t count, const char* form) {
        if (list.size() != count) reader.fail(values, key + ": " + kind + " = " + form);
        std::vector<double> out;
        for (const toml::value& x : list) out.push_back(reader.number(x, key + ": " + kind + "'s values"));
        return out;
    };
    if (kind == "uniform") {
        d.kind = Distribution::Kind::uniform;
        const auto n = numbers(2, "[LOW, HIGH]");
        d.low = n[0], d.high = n[1];
        // The check is written as a negation so that a nan bound, which TOML allows, fails too.
        // LOW equal to HIGH is accepted.
        if (!(d.low <= d.high)) reader.fail(values, key + ": uniform's LOW is above its HIGH");
    } else if (kind == "normal") {
        d.kind = Distribution::Kind::normal;
        const auto n = numbers(2, "[MEAN, SD]");
        d.mean = n[0], d.sd = n[1];
        // An SD of 0 is allowed, and a nan SD fails through the negated test.
        if (!(d.sd >= 0)) reader.fail(values, key + ": normal's SD is below 0");
    } else if (kind == "triangular") {
        d.kind = Distribution::Kind::triangular;
        const auto n = numbers(3, "[LOW, MODE, HIGH]");
        d.low = n[0], d.mode = n[1], d.high = n[2];
        if (!(d.low <= d.mode && d.mode <= d.high))
            reader.fail(values, key + ": triangular needs LOW <= MODE <= HIGH");
    } else if (kind == "list") {
        d.kind = Distribution::Kind::list;
        if (list.empty()) reader.fail(values, key + ": the list is empty");
        // List entries are kept as text through settingValue, so one list may mix numbers and
        // texts.
        for (const toml::value& x : list) d.values.push_back(reader.settingValue(x, key));
    } else {
        reader.fail(v, key + ": unknown distribution " + kind + "; uniform, normal, triangular or list");
    }
    return d;
}

ObservedMap observedOf(const PlanReader& reader, const toml::value& table, const std::string& folder,
                       const std::string& where)
{
    // Both map and year are required; the map is resolved against the plan's folder.
    reader.onlyKeys(table, {"map", "year"}, where);
    ObservedMap observed;
    observed.map = absoluteIn(folder, reader.text(table, "map"));
    if (observed.map.empty()) reader.fail(table, where + " needs map, the observed land-use map");
    // Presence is tested first because integer() would quietly return its default of 0 for a
    // missing year.
    const toml::value* year = reader.find(table, "year");
    if (!year) reader.fail(table, where + " needs year, the calendar year of the map");
    observed.year = int(reader.integer(table, "year", 0, 0, 100000));
    return observed;
}

} // namespace

namespace {

// The plan of text, as the file named file, whose relative paths are taken
// from folder.
EnsemblePlan parsePlan(std::string text, const std::string& file, const std::string& folder,
                       const std::string& output)
{
    EnsemblePlan plan;
    // plan.text keeps the plan exactly as read; prepareOutput later compares it byte for byte with
    // the plan.toml copy in the output folder.
    plan.file = absoluteHere(file);
    plan.folder = folder;
    plan.text = std::move(text);
    const PlanReader reader(file);
    toml::value root;
    try {
        // The plan is parsed from the kept text rather than by reopening the file, so the checked
        // text is the text that is stored. The file name is given only for toml11's messages.
        std::istringstream in(plan.text);
        root = toml::parse(in, file);
    } catch (const std::exception& error) {
        // toml11's message names the file, the line and the place.
        throw StudyError(std::string(error.what()), file);
    }
    // Unknown keys at the top are refused before any value is read, so a misspelt key fails before
    // any fault about a missing one.
    reader.onlyKeys(root,
                    {"study", "output", "seed", "replicates", "threads", "concurrent", "years", "geotiff",
                     "scenarios", "vary", "observed", "calibrate"},
                    "the plan");

    const std::string study = reader.text(root, "study");
    if (study.empty()) reader.fail("the plan names no study: study = \"FOLDER\"");
    plan.study = absoluteIn(plan.folder, study);
    // An output given by the caller overrides the plan's and is resolved against the current
    // folder; the plan's own output, which defaults to "ensemble", is resolved against the plan's
    // folder.
    plan.output = output.empty() ? absoluteIn(plan.folder, reader.text(root, "output", "ensemble"))
                                 : absoluteHere(output);
    // TOML integers are signed 64-bit, so the seed is bounded to 0 through INT64_MAX before it
    // becomes unsigned.
    plan.seed = std::uint64_t(reader.integer(root, "seed", 0, 0, INT64_MAX));
    plan.replicates = int(reader.integer(root, "replicates", 1, 1, 99999));
    // threads may be 0, and concurrent 0 is its default; concurrentRuns then gives one run for
    // threads of 0 or below, and for concurrent 0 works out the number of runs from the cores.
    plan.threads = int(reader.integer(root, "threads", 1, 0, 1024));
    plan.concurrent = int(reader.integer(root, "concurrent", 0, 0, 1024));
    plan.geotiff = reader.boolean(root, "geotiff", false);
    // Years are optional, and any whole numbers are taken, in the plan's order and with repeats
    // kept.
    if (const toml::value* years = reader.find(root, "years")) {
        if (!years->is_array()) reader.fail(*years, "years must be a list of calendar years");
        for (const toml::value& y : years->as_array()) {
            if (!y.is_integer()) reader.fail(y, "years must be a list of calendar years");
            plan.years.push_back(int(y.as_integer()));
        }
    }

    const toml::value* scenarios = reader.find(root, "scenarios");
    // At least one scenario is required; a [scenarios] that is not an array fails with the same
    // message.
    if (!scenarios || !scenarios->is_array() || scenarios->as_array().empty())
        reader.fail("the plan has no scenario: [[scenarios]] with name, demand and region");
    std::set<std::string> names;
    for (const toml::value& s : scenarios->as_array()) {
        if (!s.is_table()) reader.fail(s, "a scenario is a table: [[scenarios]]");
        reader.onlyKeys(s, {"name", "demand", "region", "set"}, "a scenario");
        Scenario scenario;
        scenario.name = reader.text(s, "name");
        scenario.demand = reader.text(s, "demand");
        scenario.region = reader.text(s, "region", "region.fil");
        if (scenario.name.empty()) reader.fail(s, "a scenario needs a name");
        // front() is reached only once an empty name has already failed. high-2050 passes, ../x
        // fails on '/', and .x fails on its leading dot.
        if (scenario.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
                std::string::npos ||
            scenario.name.front() == '.')
            reader.fail(s, "scenario " + scenario.name +
                               ": a name is made of letters, digits, '.', '_' and '-', and does not begin with '.'");
        // names collects every scenario's name, and [calibrate] scenario is later checked against
        // it.
        if (!names.insert(scenario.name).second) reader.fail(s, "two scenarios are named " + scenario.name);
        if (scenario.demand.empty()) reader.fail(s, "scenario " + scenario.name + " needs demand, a demand file");
        if (const toml::value* set = reader.find(s, "set")) {
            if (!set->is_table()) reader.fail(*set, "set is a table of items of main.1: { \"KEY\" = VALUE }");
            for (const auto& [key, value] : set->as_table()) {
                Setting setting{key, reader.settingValue(value, key)};
                // Each item of set is checked on its own, and a fault is blamed at the line of
                // that item's value.
                checkSetting(reader, value, setting);
                scenario.set.push_back(std::move(setting));
            }
        }
        // toml11 keeps no order of a table's keys: they are taken in the
        // order of their names, wherever the plan is read.
        std::sort(scenario.set.begin(), scenario.set.end(),
                  [](const Setting& a, const Setting& b) { return a.key < b.key; });
        plan.scenarios.push_back(std::move(scenario));
    }

    if (const toml::value* vary = reader.find(root, "vary")) {
        reader.onlyKeys(*vary, {"seed", "coefficients", "set"}, "[vary]");
        // varySeed is true unless [vary] sets seed = false; a plan with no [vary] also gets true
        // further down.
        plan.varySeed = reader.boolean(*vary, "seed", true);
        // coefficients is optional; an absent one stays empty after resolving.
        plan.coefficients = absoluteIn(plan.folder, reader.text(*vary, "coefficients"));
        if (const toml::value* set = reader.find(*vary, "set")) {
            if (!set->is_table()) reader.fail(*set, "[vary.set] is a table of items of main.1 and distributions");
            for (const auto& [key, value] : set->as_table()) {
                VariedSetting varied{key, distributionOf(reader, key, value)};
                // The key, with the value at the heart of its distribution.
                const Distribution& d = varied.distribution;
                // The value checked is the list's first entry, the mean of a normal, the mode of a
                // triangular, or the LOW of a uniform. So { uniform = [0.2, 0.8] } is checked as
                // the key set to the text of 0.2.
                const std::string sample = d.kind == Distribution::Kind::list       ? d.values.front()
                                           : d.kind == Distribution::Kind::normal   ? shortestText(d.mean)
                                           : d.kind == Distribution::Kind::triangular ? shortestText(d.mode)
                                                                                    : shortestText(d.low);
                const std::string problem = settingProblem({key, sample});
                if (!problem.empty()) reader.fail(value, problem);
                plan.varied.push_back(std::move(varied));
            }
            // Sorted by key for the same reason as a scenario's set, so the order does not depend
            // on how toml11 stores the table.
            std::sort(plan.varied.begin(), plan.varied.end(),
                      [](const VariedSetting& a, const VariedSetting& b) { return a.key < b.key; });
        }
    } else {
        plan.varySeed = true;
    }

    if (const toml::value* observed = reader.find(root, "observed"))
        plan.observed = observedOf(reader, *observed, plan.folder, "[observed]");

    if (const toml::value* calibrate = reader.find(root, "calibrate")) {
        reader.onlyKeys(*calibrate, {"keys", "objective", "budget", "scenario", "validation"}, "[calibrate]");
        CalibrationPlan calibration;
        // Without an objective key, the value CalibrationPlan holds before reading stands, and it
        // is checked against the same list.
        calibration.objective = reader.text(*calibrate, "objective", calibration.objective);
        static const std::set<std::string> objectives = {"figure_of_merit",      "kappa",
                                                         "agreement",            "kappa_location",
                                                         "kappa_histo",          "quantity_disagreement",
                                                         "allocation_disagreement"};
        if (!objectives.count(calibration.objective))
            reader.fail(*reader.find(*calibrate, "objective"),
                        "unknown objective " + calibration.objective +
                            "; figure_of_merit, kappa, agreement, kappa_location, kappa_histo, "
                            "quantity_disagreement or allocation_disagreement");
        // The budget's default is likewise the one CalibrationPlan holds before reading; a written
        // budget must lie from 1 to 100000.
        calibration.budget = int(reader.integer(*calibrate, "budget", calibration.budget, 1, 100000));
        calibration.scenario = reader.text(*calibrate, "scenario");
        // An empty scenario means none is named; a named one must match a [[scenarios]] name
        // collected above.
        if (!calibration.scenario.empty() && !names.count(calibration.scenario))
            reader.fail(*reader.find(*calibrate, "scenario"), "no scenario is named " + calibration.scenario);
        const toml::value* keys = reader.find(*calibrate, "keys");
        // At least one key is required, each as { range = [LOW, HIGH] } with an optional start.
        if (!keys || !keys->is_table() || keys->as_table().empty())
            reader.fail(*calibrate, "[calibrate] needs keys: { \"KEY\" = { range = [LOW, HIGH] } }");
        for (const auto& [key, value] : keys->as_table()) {
            if (!value.is_table()) reader.fail(value, key + ": { range = [LOW, HIGH], start = VALUE }");
            reader.onlyKeys(value, {"range", "start"}, key);
            const toml::value* range = reader.find(value, "range");
            if (!range || !range->is_array() || range->as_array().size() != 2)
                reader.fail(value, key + " needs range = [LOW, HIGH]");
            CalibrationKey k;
            k.key = key;
            k.low = reader.number(range->as_array()[0], key + "'s range");
            k.high = reader.number(range->as_array()[1], key + "'s range");
            // This test is strict, unlike uniform's: a range of [1, 1] fails here. Written as a
            // negation, it also fails nan bounds.
            if (!(k.low < k.high)) reader.fail(*range, key + ": the range's LOW must be below its HIGH");
            if (const toml::value* start = reader.find(value, "start")) {
                k.start = reader.number(*start, key + "'s start");
                // The start may sit on either bound.
                if (*k.start < k.low || *k.start > k.high) reader.fail(*start, key + ": start lies outside the range");
            }
            // The key is checked with its start, or with LOW when no start is given; range = [0.5,
            // 2] with no start is checked with the text of 0.5.
            const std::string problem = settingProblem({key, shortestText(k.start.value_or(k.low))});
            if (!problem.empty()) reader.fail(value, problem);
            calibration.keys.push_back(std::move(k));
        }
        std::sort(calibration.keys.begin(), calibration.keys.end(),
                  [](const CalibrationKey& a, const CalibrationKey& b) { return a.key < b.key; });
        if (const toml::value* validation = reader.find(*calibrate, "validation"))
            calibration.validation = observedOf(reader, *validation, plan.folder, "[calibrate.validation]");
        // Tested after the whole [calibrate] table is read, so a calibration without [observed]
        // fails at the line of [calibrate].
        if (!plan.observed) reader.fail(*calibrate, "a calibration needs [observed]: the map it is scored against");
        plan.calibration = std::move(calibration);
    }
    return plan;
}

} // namespace

EnsemblePlan readPlan(const std::string& file, const std::string& output)
{
    // Read in binary so the bytes kept in plan.text match a copy written earlier exactly, without
    // line ends being translated.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw StudyError("no file " + file + ": the plan cannot be read", file);
    std::ostringstream text;
    text << in.rdbuf();
    // The folder passed on is the plan file's own, so relative paths in the plan are taken from
    // where the plan lies, not from the current folder.
    return parsePlan(text.str(), file, fs::path(absoluteHere(file)).parent_path().string(), output);
}

EnsemblePlan readPlanOfOutput(const std::string& output)
{
    // Both plan.toml and ensemble.json must be present; prepareOutput writes them as a pair.
    const std::string folder = absoluteHere(output);
    const std::string copy = (fs::path(folder) / "plan.toml").string();
    const std::string record = (fs::path(folder) / "ensemble.json").string();
    std::error_code ignored;
    if (!fs::is_regular_file(copy, ignored) || !fs::is_regular_file(record, ignored))
        throw StudyError(output + " is not the output folder of an ensemble: it holds no plan.toml and ensemble.json",
                         output);
    std::string planFile, planFolder;
    readPlanRecord(readWhole(record), record, planFile, planFolder);
    // The copy is parsed, but its relative paths are resolved against the plan folder recorded in
    // ensemble.json rather than the output folder, and the output is the folder given here.
    EnsemblePlan plan = parsePlan(readWhole(copy), copy, planFolder, folder);
    // The plan as it was given, for the messages and the summary.
    plan.file = planFile;
    return plan;
}

} // namespace orvane
