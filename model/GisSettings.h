#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class GdalReferenceSystem; // io/GdalModule.h

// What a run knows about the study as GIS data: the coordinate reference
// system of its maps, the names and colours of its land-use types, and
// whether the maps are also written as GeoTIFFs.
struct GisSettings {
    // Chosen by the front end for its runs, kept from run to run.
    // A reference system as GDAL takes it (EPSG:32631, WKT, a WKT file);
    // empty: the study's comes from its inputs, if any has one.
    std::string crsDefinition;
    // Every raster written is also written as NAME.tif.
    bool geotiffOutputs = false;

    // Settled during a run; reset at its start.
    // The study's reference system as WKT; empty while there is none.
    std::string studyCrs;
    // Its short name and where it came from ("--crs EPSG:32631", a file
    // name), for messages.
    std::string studyCrsName;
    std::string studyCrsSource;
    // studyCrs as the GDAL module parsed it (io/ReferenceSystem.cpp), once
    // for the inputs and outputs of the run, and the WKT it was parsed from.
    std::shared_ptr<const GdalReferenceSystem> parsedStudyCrs;
    std::string parsedStudyCrsWkt;
    // One name and colour (0xRRGGBB) per land-use type.
    std::vector<std::string> typeNames;
    std::vector<std::uint32_t> typeColours;
    // The .prj files written beside text grids in this run.
    std::set<std::string> projectionFilesWritten;
    // The warnings about GIS inputs given in this run, each given once
    // however often its file is read.
    std::set<std::string> warningsGiven;
};

} // namespace orvane
