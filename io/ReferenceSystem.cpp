#include "io/ReferenceSystem.h"

#include "io/GdalRaster.h"
#include "io/InputFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <memory>
#include <sys/stat.h>

namespace orvane {

namespace {

// "WGS 84 / UTM zone 31N (EPSG:32631)": the name and, when it has one, the
// authority code.
std::string describe(const OGRSpatialReference& system)
{
    const char* name = system.GetName();
    std::string text = name != nullptr && *name != '\0' ? quoteFound(name) : "an unnamed reference system";
    const char* authority = system.GetAuthorityName(nullptr);
    const char* code = system.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) text += " (" + quoteFound(authority) + ":" + quoteFound(code) + ")";
    return text;
}

std::string asWkt(const OGRSpatialReference& system)
{
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    std::string text;
    if (system.exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr) text = wkt;
    CPLFree(wkt);
    return text;
}

// The study's reference system, parsed once for all the inputs of a run.
const OGRSpatialReference& studySystem(const ModelState& state)
{
    static std::string parsedWkt;
    static std::unique_ptr<OGRSpatialReference> parsed;
    if (!parsed || parsedWkt != state.gis.studyCrs) {
        parsed = std::make_unique<OGRSpatialReference>();
        parsed->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        parsed->importFromWkt(state.gis.studyCrs.c_str());
        parsedWkt = state.gis.studyCrs;
    }
    return *parsed;
}

bool sameSystem(const OGRSpatialReference& a, const OGRSpatialReference& b)
{
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                   "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return a.IsSame(&b, options) != 0;
}

void takeAsStudy(ModelState& state, const OGRSpatialReference& system, const std::string& source)
{
    state.gis.studyCrs = asWkt(system);
    state.gis.studyCrsName = describe(system);
    state.gis.studyCrsSource = source;
    logPrintf(state, "\n reference system of the study: %s, from %s\n", state.gis.studyCrsName.c_str(),
              source.c_str());
}

bool exists(const std::string& fileName)
{
    struct stat info {};
    return ::lstat(fileName.c_str(), &info) == 0;
}

// Takes the text of a .prj file as GDAL takes the one beside an ASCII grid:
// ESRI WKT, or any other form GDAL recognises there. On a failure reason
// tells why.
bool parseProjectionFile(const std::string& text, OGRSpatialReference& system, std::string& reason)
{
    prepareGdal();
    CPLStringList lines(CSLTokenizeStringComplex(text.c_str(), "\r\n", FALSE, FALSE));
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    const bool read = system.importFromESRI(lines.List()) == OGRERR_NONE && !system.IsEmpty();
    const char* message = CPLGetLastErrorMsg();
    reason = message != nullptr && *message != '\0' ? quoteFound(message) : "no reference system found";
    CPLPopErrorHandler();
    return read;
}

} // namespace

void startReferenceSystem(ModelState& state)
{
    state.gis.studyCrs.clear();
    state.gis.studyCrsName.clear();
    state.gis.studyCrsSource.clear();
    state.gis.projectionFilesWritten.clear();
    if (state.gis.crsDefinition.empty()) return;

    prepareGdal();
    OGRSpatialReference system;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", nullptr};
    const bool read = system.SetFromUserInput(state.gis.crsDefinition.c_str(), options) == OGRERR_NONE &&
                      !system.IsEmpty();
    const char* message = CPLGetLastErrorMsg();
    const std::string reason = message != nullptr && *message != '\0' ? quoteFound(message) : "not recognised";
    CPLPopErrorHandler();
    if (!read)
        throw Error(format("\n\n ERROR: the reference system given with --crs, \"%s\", is not one that GDAL "
                           "reads (%s)\n",
                           quoteFound(state.gis.crsDefinition).c_str(), reason.c_str()));
    takeAsStudy(state, system, "--crs " + quoteFound(state.gis.crsDefinition));
}

void checkReferenceSystem(ModelState& state, const std::string& source, const OGRSpatialReference& system)
{
    if (state.gis.studyCrs.empty()) {
        takeAsStudy(state, system, source);
        return;
    }
    if (!sameSystem(studySystem(state), system))
        throw Error(format("\n\n ERROR: file %s has the reference system %s, where the study's is %s "
                           "(from %s)\n",
                           source.c_str(), describe(system).c_str(), state.gis.studyCrsName.c_str(),
                           state.gis.studyCrsSource.c_str()));
}

std::string projectionFileOf(const std::string& gridFileName)
{
    return CPLResetExtension(gridFileName.c_str(), "prj");
}

void checkProjectionFileBeside(ModelState& state, const std::string& gridFileName)
{
    // GDAL looks for NAME.prj, then, on a file system that tells case,
    // NAME.PRJ.
    std::string prj = projectionFileOf(gridFileName);
    if (!exists(prj)) {
        prj = CPLResetExtension(gridFileName.c_str(), "PRJ");
        if (!exists(prj)) return;
    }
    std::string text;
    if (!readInputFile(prj, parameterFileSizeLimit, text)) return;
    OGRSpatialReference system;
    std::string reason;
    if (!parseProjectionFile(text, system, reason))
        throw Error(format("\n\n ERROR: file %s (beside %s): not a reference system that GDAL reads (%s)\n",
                           prj.c_str(), gridFileName.c_str(), reason.c_str()),
                    prj);
    checkReferenceSystem(state, prj + " (beside " + gridFileName + ")", system);
}

WriteResult writeProjectionFileBeside(ModelState& state, const std::string& gridFileName, std::string& failedFile)
{
    if (state.gis.studyCrs.empty()) return {};
    const std::string prj = projectionFileOf(gridFileName);
    failedFile = prj;
    if (!state.gis.projectionFilesWritten.insert(prj).second) return {};

    // A .prj of the same reference system, the modeller's own or one of an
    // earlier run, stays as it is; anything else there is replaced.
    struct stat info {};
    if (::stat(prj.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::uintmax_t(info.st_size) <= parameterFileSizeLimit) {
        std::string text;
        OGRSpatialReference present;
        std::string reason;
        if (readInputFile(prj, parameterFileSizeLimit, text) && parseProjectionFile(text, present, reason) &&
            sameSystem(studySystem(state), present))
            return {};
    }
    OGRSpatialReference system(studySystem(state));
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    std::string text;
    if (system.exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr) text = wkt;
    CPLFree(wkt);
    return replaceFile(prj, text);
}

const std::string& studyReferenceSystem(const ModelState& state) { return state.gis.studyCrs; }

} // namespace orvane
