#pragma once

#include "io/FileWriting.h"
#include "io/Folders.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

class GdalReferenceSystem;

// The study's coordinate reference system. It is the one given by the front
// end (--crs), or else the first one an input carries: a GeoTIFF's own, or
// the .prj file beside a text grid. An input that carries another one is
// refused, naming both. A study without any works as without GIS.

// At the start of a run: forgets the reference system of an earlier run and
// takes the front end's, if it gave one. A definition that names a file is
// that file's text, read as any input is (a FIFO or a directory is refused).
// A definition GDAL cannot read, or reads only in part, throws an Error.
void startReferenceSystem(ModelState& state);

// The part of a reference-system definition that GDAL would pass over while
// it reads the rest: "x" of "EPSG:32631x", "junk" of "+proj=utm junk".
// Empty when GDAL reads all of it, or when it is not of these forms.
std::string partIgnoredByGdal(const std::string& definition);

// Checks the reference system of input fileName against the study's, or
// makes it the study's when there is none yet. source names where it was
// found, for messages (the file itself, or the .prj beside it).
void checkReferenceSystem(ModelState& state, const std::string& source, const GdalReferenceSystem& system);

// The .prj file that GDAL reads for the text grid gridFileName: the same
// name with the extension .prj instead of its own (cov_all.prj for
// cov_all.3, sc1gr0.prj for sc1gr0.fil), named as GDAL names it; empty for
// a name beyond GDAL's 2047 bytes.
std::string projectionFileOf(const std::string& gridFileName);

// Checks the .prj file beside text grid gridFileName of folder, if there is
// one.
void checkProjectionFileBeside(ModelState& state, const std::string& gridFileName, Folder folder = Folder::study);

// Writes the study's reference system into the .prj file beside text grid
// gridFileName of the output folder, once per run, when the study has one; a .prj already there
// with the same reference system is left alone. On a failure failedFile
// names the file.
WriteResult writeProjectionFileBeside(ModelState& state, const std::string& gridFileName, std::string& failedFile);

// The study's reference system as WKT for GDAL; empty when there is none.
const std::string& studyReferenceSystem(const ModelState& state);

} // namespace orvane
