#pragma once

// The maps of a study and of its runs, as plain values.
//
//   const orvane::RunResult result = study.run(options);
//   const orvane::Map<std::int32_t> landUse = orvane::landUseMap(result, 2015);
//   int type = landUse.at(row, column);
//
// Every function throws StudyError (orvane/orvane.h) naming the file and what
// is wrong when a map is missing or cannot be read.

#include "orvane/orvane.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Where the cells of a map lie: its rows and columns, the size of a cell
// and the lower-left corner of the grid in the units of its reference
// system, and that system as WKT (empty when the map names none).
struct GridFrame {
    int rows = 0;
    int columns = 0;
    double cellSize = 0.0;
    double west = 0.0;
    double south = 0.0;
    std::string crs;
};

// A map: the value of every cell, row by row from the northern row, each row
// from the west. noData is the value of the cells outside the study area,
// when the map has one.
template <class T>
struct Map {
    GridFrame frame;
    std::vector<T> cells;
    std::optional<T> noData;

    T& at(int row, int column) { return cells[index(row, column)]; }
    const T& at(int row, int column) const { return cells[index(row, column)]; }
    bool isNoData(int row, int column) const { return noData && at(row, column) == *noData; }

private:
    std::size_t index(int row, int column) const
    {
        return std::size_t(row) * std::size_t(frame.columns) + std::size_t(column);
    }
};

// The last land-use and age maps of a completed simulation, those of its
// last calendar year (cov_all.N and age.N), kept in memory as the run left
// them (RunOptions::keepLastMaps): rows x columns cells each, row by row from
// the northern row, the cells outside the study area noData.
struct LastMaps {
    int year = 0;
    GridFrame frame;
    std::shared_ptr<const std::int32_t> landUse;
    std::shared_ptr<const std::int32_t> ages;
    std::int32_t noData = -9999;
};

// A map file of its own: a text grid with its grid header, or a GeoTIFF
// (known by its content). Integer maps refuse a cell that is not an integer.
Map<std::int32_t> readIntegerMap(const std::string& path);
Map<float> readFloatMap(const std::string& path);

// A map on the grid of a study's main.1, read as a run reads its maps: a
// text grid with a grid header or without one, as main.1 says, or a
// GeoTIFF; checked against main.1. A relative path is taken from the study
// folder. readStudyMap reads whole numbers (land use, regions, ages),
// readStudyFloatMap numbers (driving factors). The cells outside the study
// area are -9999, the noData of the map. A GeoTIFF's reference system is
// the frame's.
Map<std::int32_t> readStudyMap(const Study& study, const std::string& path);
Map<float> readStudyFloatMap(const Study& study, const std::string& path);

// Writes map as the file path, complete or not at all: a GeoTIFF when path
// ends in ".tif" (tiled, DEFLATE-compressed, with overviews and the frame's
// reference system when it has one), else a text grid with its grid
// header. The values are written as a run writes its probability maps
// ("%9.7f"), the cells of the map's noData as -9999. Throws StudyError
// naming the file.
void writeMap(const Map<float>& map, const std::string& path);

// The calendar years a run has land-use maps for, from the study's start
// year (the initial map) up to the last year the run wrote, without a gap.
std::vector<int> mapYears(const RunResult& run);

// The land use (cov_all.N) and the ages (age.N) of a run in a calendar year,
// N the year's index from the study's start year; the start year gives the
// initial maps. The maps are read as the run reads them, on the grid of the
// study's main.1, from the run's output folder, or for the start year from
// the study folder when the run left no copy. A year outside the run's,
// or one the run did not reach, is an error naming the years it has.
Map<std::int32_t> landUseMap(const RunResult& run, int calendarYear);
Map<std::int32_t> ageMap(const RunResult& run, int calendarYear);

} // namespace orvane
