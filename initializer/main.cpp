// orvane-init: a complete study folder made from GIS data, over orvane/init.h.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "orvane/init.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
// Used when the build does not define ORVANE_VERSION; it is printed by the command line's version
// output.
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

// The two forms: making a new study from GIS inputs, or remaking one from the study.toml it
// already holds.
const char* usage = "usage: orvane-init [options] --land-use MAP --start YEAR --end YEAR --driver FILE FOLDER\n"
                    "       orvane-init [options] --update FOLDER\n";

const char* description =
    "Makes the study folder FOLDER from GIS data: the grid of main.1 and cov_all.0\n"
    "from the land-use map MAP of the start year (any format GDAL reads, in a\n"
    "projected reference system in metres), region.fil from its no-data and the\n"
    "mask, the driving factors sc1grN.fil warped onto that grid or computed as\n"
    "distances (numbered in the order: --driver, --distance-to-type, --distance-to),\n"
    "the demand extrapolated to the end year, allow.txt, alloc1.reg fitted as\n"
    "orvane-fit does, types.csv from the map's categories and colours, and\n"
    "study.toml, which records how each was made. Ends with the check of\n"
    "orvane-run --check, which it prints.\n";

const char* exitStatuses = "exit status: 0 made (or up to date), 1 error (a file), 64 wrong command line.\n";

// A placeholder until line.command() replaces it after parsing; only after that does usageError
// report as orvane-init.
orvane::Command command{"orvane-init", ""};

// Only these names split off a ":R" suffix in --driver; any other suffix stays part of the file
// name.
const std::set<std::string> resamplings = {"near", "bilinear", "cubic", "cubicspline", "lanczos", "average",
                                           "mode", "min", "max", "med", "q1", "q3"};

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    bool quiet = false, json = false, update = false, noFit = false;
    orvane::InitOptions options;
    // The three kinds are collected apart and joined later, so the driver files are numbered as
    // --driver, then --distance-to-type, then --distance-to, whatever their order on the command
    // line.
    std::vector<orvane::DriverSource> rasters, typeDistances, featureDistances;
    std::vector<std::string> positional;
    // Stays empty unless --demand is given, so a --demand-table given alone can choose the table
    // method later on.
    std::string demandMethod;
    using Spelling = const std::string&;
    using Value = const std::string&;

    orvane::CommandLine line("orvane-init", ORVANE_VERSION, "make a study folder from GIS data", usage, description,
                             exitStatuses, 30);
    line.option("-C", "DIR", "needs a directory", "work in DIR instead of the current directory", directory);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    line.flag("--json", json, "print what was made as JSON (instead of the text)");
    line.option("--land-use", "MAP", "needs a land-use map", "the land-use map of the start year", options.landUse);
    // Builds a handler that writes into target. Years must pass parseCount and be at most 100000:
    // "2050" sets 2050, while "100001" gives "--end needs a year".
    auto year = [](int& target, const char* what) {
        return [&target, what](Spelling as, Value value) {
            unsigned long long number = 0;
            if (!orvane::parseCount(value.c_str(), number) || number > 100000) return as + " needs " + what;
            target = int(number);
            return std::string();
        };
    };
    line.option("--start", "YEAR", "needs a year", "the year of the land-use map", year(options.startYear, "a year"));
    line.option("--end", "YEAR", "needs a year", "the last year simulated", year(options.endYear, "a year"));
    line.option("--classes", "CSV", "needs a file",
                "value,type[,name] lines mapping the map's values to the\ntypes 0..T-1 (default: its values in "
                "increasing order)",
                options.classes);
    line.option("--fixed", "T,...", "needs types separated by commas",
                "the types whose cells are fixed (region code -9998)", [&](Spelling as, Value value) {
                    if (!orvane::parseNumberList(value, 0, orvane::limits::landUseTypes - 1, options.fixed))
                        return as + " needs types from 0 to 9 separated by commas";
                    return std::string();
                });
    line.option("--mask", "FILE", "needs a raster or vector file",
                "the study area: a raster (cells not 0) or polygons\n(a GeoPackage, a shapefile ...)", options.mask);
    line.option("--mask-layer", "NAME", "needs a layer", "the layer of the mask's polygons (default: the first)",
                options.maskLayer);
    line.option("--driver", "FILE[:R]", "needs a raster",
                "a driving factor warped onto the grid with resampling R:\nbilinear (default, continuous), near "
                "(categorical),\ncubic, average, mode",
                [&](Spelling, Value value) {
                    orvane::DriverSource driver;
                    driver.path = value;
                    // The last colon is used: "dem.tif:cubic" gives path dem.tif and resampling
                    // cubic, and "dem.tif:foo" stays whole as the path with the default
                    // resampling.
                    const auto colon = value.rfind(':');
                    if (colon != std::string::npos && resamplings.count(value.substr(colon + 1))) {
                        driver.path = value.substr(0, colon);
                        driver.resampling = value.substr(colon + 1);
                    }
                    rasters.push_back(driver);
                    return std::string();
                },
                true);
    line.option("--distance-to-type", "T", "needs a land-use type",
                "a driving factor: the distance to the cells of type T", [&](Spelling as, Value value) {
                    unsigned long long type = 0;
                    // Types are counted from 0, so any value equal to or above the number of
                    // land-use types is rejected.
                    if (!orvane::parseCount(value.c_str(), type) || type >= unsigned(orvane::limits::landUseTypes))
                        return as + " needs a land-use type from 0 to 9";
                    orvane::DriverSource driver;
                    driver.kind = orvane::DriverKind::distanceToType;
                    driver.type = int(type);
                    typeDistances.push_back(driver);
                    return std::string();
                },
                true);
    line.option("--distance-to", "FILE[:LAYER]", "needs vector data",
                "a driving factor: the distance to the features of a\nvector layer (roads.gpkg, roads.gpkg:main)",
                [&](Spelling, Value value) {
                    orvane::DriverSource driver;
                    driver.kind = orvane::DriverKind::distanceToFeatures;
                    driver.path = value;
                    const auto colon = value.rfind(':');
                    std::error_code error;
                    // Splits off a layer only when the whole value is not an existing path and no
                    // '/' follows the colon. "roads.gpkg:main" splits into file and layer, while
                    // "/data:v2/roads.gpkg" and an existing file whose name holds a colon stay
                    // whole.
                    if (colon != std::string::npos && !std::filesystem::exists(value, error) &&
                        value.find('/', colon) == std::string::npos) {
                        driver.path = value.substr(0, colon);
                        driver.layer = value.substr(colon + 1);
                    }
                    featureDistances.push_back(driver);
                    return std::string();
                },
                true);
    line.option("--demand", "METHOD", "needs markov, trend or table",
                "how the demand is extrapolated: markov (default), trend,\ntable (with --demand-table)",
                [&](Spelling as, Value value) {
                    if (value == "markov") options.demand = orvane::DemandMethod::markov;
                    else if (value == "trend") options.demand = orvane::DemandMethod::trend;
                    else if (value == "table") options.demand = orvane::DemandMethod::table;
                    else return as + " needs markov, trend or table";
                    // Records that the method was chosen explicitly, which keeps the later
                    // --demand-table default from overriding it.
                    demandMethod = value;
                    return std::string();
                });
    line.option("--observed", "YEAR:MAP", "needs YEAR:MAP",
                "the land-use map of another year, for the demand", [&](Spelling as, Value value) {
                    // Splits at the first colon, so the map path may contain colons:
                    // "2010:maps/lu.tif" gives year 2010 and map maps/lu.tif. An empty year or an
                    // empty map is rejected.
                    const auto colon = value.find(':');
                    unsigned long long number = 0;
                    if (colon == std::string::npos || colon + 1 == value.size() ||
                        !orvane::parseCount(value.substr(0, colon).c_str(), number) || number > 100000)
                        return as + " needs YEAR:MAP";
                    options.observed.push_back({int(number), value.substr(colon + 1)});
                    return std::string();
                },
                true);
    line.option("--demand-table", "CSV", "needs a file",
                "year,area of type 0,... lines: the demand of some years,\nlinear between them (--demand table)",
                options.demandTable);
    line.option("--demand-file", "NAME", "needs a name", "the name of the demand file (default demand.in1)",
                options.demandFile);
    line.option("--allow", "FILE", "needs a file", "the conversion matrix (default: every conversion allowed)",
                options.allow);
    line.option("--elasticities", "LIST", "needs decimals separated by commas",
                "the elasticity of each type (default 0.5 each)", [&](Spelling as, Value value) {
                    // A later --elasticities replaces the list from an earlier one instead of
                    // adding to it.
                    options.elasticities.clear();
                    std::size_t at = 0;
                    // Using <= makes a trailing comma yield a final empty item, which is rejected.
                    // "0.5,0.3" gives two values; "0.5," and "" fail, and so does "0.5x", because
                    // strtod must consume the whole item.
                    while (at <= value.size()) {
                        const auto comma = std::min(value.find(',', at), value.size());
                        const std::string item = value.substr(at, comma - at);
                        char* end = nullptr;
                        const double number = std::strtod(item.c_str(), &end);
                        if (item.empty() || end != item.c_str() + item.size())
                            return as + " needs decimals separated by commas";
                        options.elasticities.push_back(number);
                        at = comma + 1;
                    }
                    return std::string();
                });
    line.option("--set", "KEY=VALUE", "needs KEY=VALUE", "an item of main.1, as orvane-run --set takes it",
                [&](Spelling as, Value value) {
                    const auto equals = value.find('=');
                    // An empty key ("=5") is rejected here; settingProblem then checks the key and
                    // value and returns a message when they do not fit main.1.
                    if (equals == std::string::npos || equals == 0) return as + " needs KEY=VALUE";
                    const orvane::Setting setting{value.substr(0, equals), value.substr(equals + 1)};
                    const std::string problem = orvane::settingProblem(setting);
                    if (!problem.empty()) return problem;
                    options.set.push_back(setting);
                    return std::string();
                },
                true);
    line.flag("--no-fit", noFit, "no fit: alloc1.reg holds each type's constant alone");
    line.flag("--large-grids", options.largeGrids, "take grids beyond 1440 rows and 1070 columns");
    line.flag("--force", options.replace, "replace the files of a study already in FOLDER");
    line.flag("--update", update,
              "remake the study of FOLDER from its study.toml when a\nsource changed (with --force: in any case)");
    line.positionals(positional, {{"FOLDER", "the study folder to make (or to update)"}});
    // A status is returned when parsing already settled the outcome, such as help, version or a
    // command-line error.
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    if (positional.empty()) return command.usageError("the study folder to make is needed");
    if (positional.size() > 1) return command.usageError("too many arguments: " + positional[1]);
    // canEnter reports its own failure, so only the exit status is returned here.
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;
    const std::string folder = orvane::inFolder(directory, positional[0]);
    // Shared by both branches and attached to options at the end, so an update reports progress as
    // well.
    auto progress = [&](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "orvane-init: %s\n", text.c_str());
    };

    if (update) {
        // These options define the study; with --update it is remade only from its study.toml, so
        // giving any of them is a usage error.
        for (const char* option : {"--land-use", "--start", "--end", "--classes", "--fixed", "--mask", "--driver",
                                   "--distance-to-type", "--distance-to", "--demand", "--observed", "--demand-table",
                                   "--allow", "--elasticities", "--set", "--no-fit"})
            if (line.given(option))
                return command.usageError(std::string(option) + " with --update: the study is remade as its "
                                                                "study.toml says");
        try {
            // Read before options is overwritten by the record below, which would otherwise set
            // replace to true.
            const bool force = options.replace;
            const std::vector<std::string> changed = orvane::changedSources(folder);
            // Nothing changed and no --force: the run ends successfully without touching the
            // folder, and --json reports "remade": false.
            if (changed.empty() && !force) {
                progress("every source of " + folder + " is as it was: nothing to remake");
                if (json) std::fputs("{\n  \"remade\": false\n}\n", stdout);
                return exitNormal;
            }
            for (const std::string& source : changed)
                progress("changed: " + source);
            // From here the options are the recorded ones, with progress added below.
            options = orvane::readInitRecord(folder);
        } catch (const std::exception& failed) {
            return command.failure(failed.what());
        }
    } else {
        if (options.landUse.empty()) return command.usageError("--land-use is needed");
        // Checked with given() rather than by value, since any parsed year, 0 included, is a valid
        // value.
        if (!line.given("--start") || !line.given("--end")) return command.usageError("--start and --end are needed");
        // A demand table alone implies the table method; an explicit --demand wins. With --demand
        // trend and --demand-table d.csv, the method stays trend.
        if (!options.demandTable.empty() && demandMethod.empty()) options.demand = orvane::DemandMethod::table;
        if (options.demand == orvane::DemandMethod::table && options.demandTable.empty())
            return command.usageError("--demand table needs --demand-table");
        options.fit = !noFit;
        options.drivers = rasters;
        options.drivers.insert(options.drivers.end(), typeDistances.begin(), typeDistances.end());
        options.drivers.insert(options.drivers.end(), featureDistances.begin(), featureDistances.end());
        if (options.drivers.empty())
            return command.usageError("a driving factor is needed (--driver, --distance-to-type, --distance-to)");
        // Input paths are resolved against the -C directory, as the study folder was; empty paths
        // mean the option was not given and are left empty.
        for (std::string* path : {&options.landUse, &options.classes, &options.mask, &options.demandTable, &options.allow})
            if (!path->empty()) *path = orvane::inFolder(directory, *path);
        // Distance-to-type drivers have no file, so their empty path is skipped.
        for (orvane::DriverSource& driver : options.drivers)
            if (!driver.path.empty()) driver.path = orvane::inFolder(directory, driver.path);
        // No empty check is needed here, since --observed rejects an empty map.
        for (orvane::DatedLandUseMap& map : options.observed)
            map.path = orvane::inFolder(directory, map.path);
        options.folder = folder;
    }
    options.progress = progress;

    orvane::InitResult result;
    try {
        // An OptionError from making the study exits as a command-line mistake; any other error
        // exits as a failure.
        result = orvane::initStudy(options);
    } catch (const orvane::OptionError& wrong) {
        return command.usageError(wrong.what());
    } catch (const std::exception& failed) {
        return command.failure(failed.what());
    }
    // Either the JSON or the text report is printed, never both.
    std::fputs(json ? result.json.c_str() : result.report.c_str(), stdout);
    return exitNormal;
}
