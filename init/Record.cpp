/*
 * Writes and reads study.toml, the record of the options a study folder was made with, and
 * compares its sources with the files now on disk. recordText turns InitOptions into a TOML
 * document, storing each input path relative to the study folder and a size-and-time fingerprint
 * for every source file. readRecord parses that document back into InitOptions, joining each
 * stored path back onto the folder. changedSources reparses only the sources table and recomputes
 * the fingerprints. The Reader helper turns any missing or mistyped key into an Error naming
 * study.toml.
 */
#include "init/Record.h"

#include "model/Error.h"

#include <toml.hpp>

#include <filesystem>
#include <map>

namespace orvane::init {

namespace {

namespace fs = std::filesystem;
using Table = toml::value;

// Makes path relative to folder when both can be made absolute and related. For example, folder
// "study" and path "data/map.tif" give "../data/map.tif". Otherwise it falls back to the
// normalized absolute path, so the record still points at the file.
std::string stored(const std::string& folder, const std::string& path)
{
    // An empty path means the input was not given; it stays empty so the reader gets back an empty
    // option.
    if (path.empty()) return path;
    std::error_code error;
    const fs::path relative = fs::relative(fs::absolute(path, error), fs::absolute(folder, error), error);
    return error || relative.empty() ? fs::absolute(path).lexically_normal().string() : relative.string();
}

// Undoes stored: "../data/map.tif" under folder "study" normalizes back to "data/map.tif".
// Absolute fallbacks from stored pass through unchanged.
std::string restored(const std::string& folder, const std::string& path)
{
    if (path.empty() || fs::path(path).is_absolute()) return path;
    return (fs::path(folder) / path).lexically_normal().string();
}

// The size and time of change of the file at path; "gone" when it is not
// there.
std::string fingerprint(const std::string& path)
{
    // A failure of either query, such as a missing file or one whose size cannot be read, gives
    // "gone". A source that is gone both when recorded and when checked therefore counts as
    // unchanged.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return "gone";
    const auto time = fs::last_write_time(path, error);
    if (error) return "gone";
    return std::to_string(size) + " bytes, changed at " + std::to_string(time.time_since_epoch().count());
}

// Every input file that is fingerprinted: the single-file options, each driver and each observed
// map. Empty paths are dropped, which skips options not given and distance-to-type drivers, since
// those have no file.
std::vector<std::string> sources(const InitOptions& options)
{
    std::vector<std::string> paths{options.landUse, options.classes, options.mask, options.demandTable,
                                   options.allow};
    for (const DriverSource& driver : options.drivers)
        paths.push_back(driver.path);
    for (const DatedLandUseMap& map : options.observed)
        paths.push_back(map.path);
    std::vector<std::string> present;
    for (const std::string& path : paths)
        if (!path.empty()) present.push_back(path);
    return present;
}

// These spellings must match the ones readRecord accepts. A kind outside the three gives "", which
// readRecord rejects as an unknown kind of driver.
const char* kindName(DriverKind kind)
{
    switch (kind) {
    case DriverKind::raster: return "raster";
    case DriverKind::distanceToType: return "distance-to-type";
    case DriverKind::distanceToFeatures: return "distance-to";
    }
    return "";
}

} // namespace

// Each path is stored relative to options.folder, so the study folder can be moved together with
// its inputs.
std::string recordText(const InitOptions& options)
{
    const std::string& folder = options.folder;
    Table record(toml::table{});
    record["version"] = 1;
    Table landUse(toml::table{});
    landUse["file"] = stored(folder, options.landUse);
    landUse["start_year"] = options.startYear;
    landUse["end_year"] = options.endYear;
    landUse["classes"] = stored(folder, options.classes);
    landUse["fixed"] = options.fixed;
    landUse["mask"] = stored(folder, options.mask);
    landUse["mask_layer"] = options.maskLayer;
    record["land_use"] = landUse;
    toml::array drivers;
    for (const DriverSource& driver : options.drivers) {
        Table entry(toml::table{});
        entry["kind"] = kindName(driver.kind);
        // Only the fields that the kind uses are written, and readRecord requires exactly these
        // per kind.
        if (driver.kind == DriverKind::distanceToType) {
            entry["type"] = driver.type;
        } else {
            entry["file"] = stored(folder, driver.path);
        }
        if (driver.kind == DriverKind::raster) entry["resampling"] = driver.resampling;
        if (driver.kind == DriverKind::distanceToFeatures) entry["layer"] = driver.layer;
        drivers.push_back(entry);
    }
    record["drivers"] = drivers;
    Table demand(toml::table{});
    // Any method other than markov or trend is written as "table".
    demand["method"] = options.demand == DemandMethod::markov  ? "markov"
                       : options.demand == DemandMethod::trend ? "trend"
                                                               : "table";
    // The demand file is a name rather than an input path, so it is written as given and read back
    // as given.
    demand["file"] = options.demandFile;
    demand["table"] = stored(folder, options.demandTable);
    toml::array observed;
    for (const DatedLandUseMap& map : options.observed) {
        Table entry(toml::table{});
        entry["year"] = map.year;
        entry["file"] = stored(folder, map.path);
        observed.push_back(entry);
    }
    demand["observed"] = observed;
    record["demand"] = demand;
    Table settings(toml::table{});
    settings["allow"] = stored(folder, options.allow);
    settings["elasticities"] = options.elasticities;
    toml::array set;
    for (const Setting& setting : options.set)
        set.push_back(setting.key + "=" + setting.value);
    settings["set"] = set;
    settings["fit"] = options.fit;
    settings["large_grids"] = options.largeGrids;
    record["settings"] = settings;
    Table fingerprints(toml::table{});
    for (const std::string& path : sources(options))
        fingerprints[stored(folder, path)] = fingerprint(path);
    record["sources"] = fingerprints;
    // The comment line is prepended to the TOML text; the parser ignores it when reading.
    return "# How orvane-init made this study; orvane-init --update remakes it when a source changes.\n" +
           toml::format(record) ;
}

namespace {

// Ties every failure to the record's file name, so messages read "study/study.toml: no land_use".
struct Reader {
    std::string file;

    [[noreturn]] void fail(const std::string& what) const
    {
        // [[noreturn]] lets callers use fail in place of a return value; code after a failing
        // check is never reached.
        throw Error::unlogged(file + ": " + what, file);
    }
    const toml::value& at(const toml::value& table, const std::string& key) const
    {
        // Also fails when the parent is not a table, so a misspelled or mistyped section reports
        // as a missing key.
        if (!table.is_table() || !table.contains(key)) fail("no " + key);
        return table.at(key);
    }
    std::string text(const toml::value& table, const std::string& key) const
    {
        const toml::value& v = at(table, key);
        if (!v.is_string()) fail(key + " must be a text");
        return v.as_string().str;
    }
    int integer(const toml::value& table, const std::string& key) const
    {
        const toml::value& v = at(table, key);
        if (!v.is_integer()) fail(key + " must be a whole number");
        // The TOML 64-bit integer is narrowed to int by a plain cast.
        return int(v.as_integer());
    }
};

toml::value parsed(const std::string& path)
{
    std::error_code error;
    // Any error while checking, as well as a missing file, ends in the "no such file" message.
    if (!fs::is_regular_file(path, error))
        throw Error::unlogged(path + ": no such file; only a study made by orvane-init has one", path);
    try {
        return toml::parse(path);
    } catch (const std::exception& failed) {
        // Parse errors from toml11 are rewrapped so they carry the path, like the Reader's
        // failures.
        throw Error::unlogged(path + ": cannot be read: " + failed.what(), path);
    }
}

} // namespace

// Every key that recordText writes is required; the first missing or mistyped one throws an Error
// naming study.toml.
InitOptions readRecord(const std::string& folder)
{
    const std::string path = (fs::path(folder) / "study.toml").string();
    const toml::value record = parsed(path);
    const Reader r{path};
    InitOptions options;
    options.folder = folder;
    try {
        const toml::value& landUse = r.at(record, "land_use");
        options.landUse = restored(folder, r.text(landUse, "file"));
        options.startYear = r.integer(landUse, "start_year");
        options.endYear = r.integer(landUse, "end_year");
        options.classes = restored(folder, r.text(landUse, "classes"));
        // toml::get throws a toml::exception on a wrong type; the catch below rewraps it with the
        // file name.
        options.fixed = toml::get<std::vector<int>>(r.at(landUse, "fixed"));
        options.mask = restored(folder, r.text(landUse, "mask"));
        options.maskLayer = r.text(landUse, "mask_layer");
        for (const toml::value& entry : r.at(record, "drivers").as_array()) {
            DriverSource driver;
            const std::string kind = r.text(entry, "kind");
            if (kind == "raster") {
                driver.kind = DriverKind::raster;
                driver.path = restored(folder, r.text(entry, "file"));
                driver.resampling = r.text(entry, "resampling");
            } else if (kind == "distance-to-type") {
                driver.kind = DriverKind::distanceToType;
                driver.type = r.integer(entry, "type");
            } else if (kind == "distance-to") {
                driver.kind = DriverKind::distanceToFeatures;
                driver.path = restored(folder, r.text(entry, "file"));
                driver.layer = r.text(entry, "layer");
            } else {
                // fail throws, so an unknown kind never reaches push_back.
                r.fail("unknown kind of driver " + kind);
            }
            options.drivers.push_back(driver);
        }
        const toml::value& demand = r.at(record, "demand");
        const std::string method = r.text(demand, "method");
        if (method == "markov") options.demand = DemandMethod::markov;
        else if (method == "trend") options.demand = DemandMethod::trend;
        else if (method == "table") options.demand = DemandMethod::table;
        else r.fail("unknown demand method " + method);
        options.demandFile = r.text(demand, "file");
        options.demandTable = restored(folder, r.text(demand, "table"));
        for (const toml::value& entry : r.at(demand, "observed").as_array())
            options.observed.push_back({r.integer(entry, "year"), restored(folder, r.text(entry, "file"))});
        const toml::value& settings = r.at(record, "settings");
        options.allow = restored(folder, r.text(settings, "allow"));
        options.elasticities = toml::get<std::vector<double>>(r.at(settings, "elasticities"));
        for (const std::string& setting : toml::get<std::vector<std::string>>(r.at(settings, "set"))) {
            const auto equals = setting.find('=');
            // An entry without '=' cannot have come from recordText, so it is reported rather than
            // kept with an empty value.
            if (equals == std::string::npos) r.fail("a setting KEY=VALUE is needed, not " + setting);
            options.set.push_back({setting.substr(0, equals), setting.substr(equals + 1)});
        }
        options.fit = toml::get<bool>(r.at(settings, "fit"));
        options.largeGrids = toml::get<bool>(r.at(settings, "large_grids"));
    } catch (const toml::exception& failed) {
        // Reader's own failures are Errors, not toml::exceptions, so they pass through this catch
        // unchanged.
        r.fail(failed.what());
    }
    // A remade study overwrites the files already in the folder.
    options.replace = true;
    return options;
}

std::vector<std::string> changedSources(const std::string& folder)
{
    const std::string path = (fs::path(folder) / "study.toml").string();
    const toml::value record = parsed(path);
    const Reader r{path};
    std::vector<std::string> changed;
    // The order of the returned paths follows the table's iteration order, not the order of
    // writing.
    for (const auto& [name, value] : r.at(record, "sources").as_table()) {
        const std::string source = restored(folder, name);
        // A recorded value that is not text also counts as changed, as does a file that is gone
        // now but was present when recorded.
        if (!value.is_string() || value.as_string().str != fingerprint(source)) changed.push_back(source);
    }
    return changed;
}

} // namespace orvane::init
