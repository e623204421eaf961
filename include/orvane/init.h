#pragma once

// A complete study folder made from GIS data: the grid and the land use of
// the start year from a land-use raster of any format GDAL reads, the
// region map from its no-data and an optional mask, the driving factors
// warped onto the study's grid or computed as distances, the demand
// extrapolated from observed maps, and the rest of the files a run needs.
//
//   orvane::InitOptions options;
//   options.folder = "study";
//   options.landUse = "gis/landuse2010.tif";
//   options.startYear = 2010;
//   options.endYear = 2030;
//   options.drivers.push_back({orvane::DriverKind::raster, "gis/elevation.tif", "bilinear"});
//   options.observed.push_back({2000, "gis/landuse2000.tif"});
//   const orvane::InitResult made = orvane::initStudy(options);
//
// The study's study.toml records how each file was made, so that
// initStudy(readInitRecord(folder)) remakes it when a source changes.

#include "orvane/orvane.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// How a driving factor is made.
enum class DriverKind {
    raster,            // a raster warped onto the study's grid
    distanceToType,    // the distance to the cells of a land-use type
    distanceToFeatures // the distance to the features of a vector layer
};

struct DriverSource {
    DriverKind kind = DriverKind::raster;
    // The raster or the vector data (relative to the working directory of
    // the process unless absolute).
    std::string path;
    // Of a raster: GDAL's resampling, "bilinear" for a continuous driver,
    // "near" for a categorical one ("cubic", "average", "mode" are taken
    // too).
    std::string resampling = "bilinear";
    // Of a distance to a type: the land-use type (of the study, from 0).
    int type = 0;
    // Of a distance to features: the layer; empty: the first.
    std::string layer;
};

// How the demand is extrapolated to every year up to the end year.
enum class DemandMethod {
    markov, // the transition matrix between the first and the last observed map, to the power of a year
    trend,  // a linear trend of each type's area over the observed maps
    table,  // areas for some years from a CSV, interpolated linearly
};

// An observed land-use map and its calendar year.
struct DatedLandUseMap {
    int year = 0;
    std::string path;
};

struct InitOptions {
    // The study folder to make (made when missing).
    std::string folder;
    // The land-use raster of the start year, and the years.
    std::string landUse;
    int startYear = 0;
    int endYear = 0;
    // A CSV of value,type[,name] lines mapping the raster's values to the
    // types 0..T-1; empty: the raster's values in increasing order are the
    // types 0, 1, ...
    std::string classes;
    // The types whose cells are fixed (region code -9998).
    std::vector<int> fixed;
    // The study area: a raster (cells not 0 and not no-data are in it) or a
    // vector layer of polygons; empty: every cell of the land use.
    std::string mask;
    std::string maskLayer;
    std::vector<DriverSource> drivers;
    DemandMethod demand = DemandMethod::markov;
    // Land-use maps of other years, on any grid (taken onto the study's
    // with nearest neighbour); the start year's map is the first observed.
    std::vector<DatedLandUseMap> observed;
    // The CSV of DemandMethod::table: year,area of type 0,area of type 1,...
    std::string demandTable;
    std::string demandFile = "demand.in1";
    // A T x T conversion matrix (allow.txt's layout); empty: every
    // conversion allowed.
    std::string allow;
    // Elasticities of the types; empty: 0.5 each.
    std::vector<double> elasticities;
    // Items of main.1 set otherwise than by default, as orvane-run --set
    // takes them.
    std::vector<Setting> set;
    // Fit the regressions with orvane/fit.h; false: constant equations for
    // orvane-fit to replace.
    bool fit = true;
    bool largeGrids = false;
    // Replace the study files of a folder that has a study already.
    bool replace = false;
    // When given, receives a line of text at each step of the work.
    std::function<void(const std::string&)> progress;
};

// A file made, and from what.
struct MadeFile {
    std::string file;
    std::string from;
};

struct InitResult {
    int rows = 0;
    int columns = 0;
    double cellSize = 0.0;
    double cellArea = 0.0; // hectares
    double west = 0.0;
    double south = 0.0;
    std::string referenceSystem; // its name
    std::vector<LandUseType> types;
    // The raster value of each class and its type.
    std::vector<std::pair<long long, int>> classes;
    int studyCells = 0;
    int fixedCells = 0;
    // The demand of each year from the start year, in hectares, per type.
    std::vector<std::vector<double>> demand;
    // The yearly transition matrix of the Markov demand; empty otherwise.
    std::vector<std::vector<double>> yearlyTransitions;
    bool regressionsFitted = false;
    std::vector<MadeFile> files;
    std::vector<std::string> warnings;
    // The check of the study as orvane-run --check gives it.
    CheckResult check;
    // What was made, as JSON and as lines of text.
    std::string json;
    std::string report;
};

// Makes the study. Throws StudyError naming the file when an input cannot
// be used, OptionError when an option cannot be taken.
InitResult initStudy(const InitOptions& options);

// The options a study was made with, read from its study.toml (paths made
// relative to the working directory again). Throws StudyError naming
// study.toml when it cannot be read.
InitOptions readInitRecord(const std::string& folder);

// The sources of the study recorded in its study.toml that changed (or
// went) since it was made, by their paths.
std::vector<std::string> changedSources(const std::string& folder);

} // namespace orvane
