#include "io/ReferenceSystem.h"

#include "io/GdalModule.h"
#include "io/InputFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace orvane {

namespace {

// "WGS 84 / UTM zone 31N (EPSG:32631)": the name and, when it has one, the
// authority code.
std::string describe(const GdalReferenceSystem& system)
{
    const std::optional<std::string> name = system.name();
    std::string text = name ? quoteFound(*name) : "an unnamed reference system";
    const std::optional<std::string> authority = system.authorityName();
    const std::optional<std::string> code = system.authorityCode();
    if (authority && code) text += " (" + quoteFound(*authority) + ":" + quoteFound(*code) + ")";
    return text;
}

// The study's reference system, parsed once for all the inputs and outputs
// of a run and kept in its state.
const GdalReferenceSystem& studySystem(ModelState& state)
{
    GisSettings& gis = state.gis;
    if (!gis.parsedStudyCrs || gis.parsedStudyCrsWkt != gis.studyCrs) {
        gis.parsedStudyCrs = gdalModule().systemFromWkt(gis.studyCrs);
        gis.parsedStudyCrsWkt = gis.studyCrs;
    }
    return *gis.parsedStudyCrs;
}

void takeAsStudy(ModelState& state, const GdalReferenceSystem& system, const std::string& source)
{
    state.gis.studyCrs = system.wkt("WKT2_2019");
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
std::unique_ptr<GdalReferenceSystem> parseProjectionFile(const std::string& text, std::string& reason)
{
    std::string message;
    std::unique_ptr<GdalReferenceSystem> system = gdalModule().systemFromProjectionFile(text, message);
    reason = !message.empty() ? quoteFound(message) : "no reference system found";
    return system;
}

// The name with the extension ext in place of its own, as GDAL's
// CPLResetExtension makes it: the extension is what follows the last dot
// of the last part of the name, unless that dot begins the name; a name of
// 2048 bytes or more, with the new extension, becomes empty.
std::string withExtension(const std::string& fileName, const char* ext)
{
    constexpr std::size_t pathLimit = 2048;
    std::string name(fileName.c_str()); // up to a NUL, as a C string
    if (name.size() >= pathLimit) return {};
    for (std::size_t i = name.empty() ? 0 : name.size() - 1; i > 0; --i) {
        if (name[i] == '.') {
            name.resize(i);
            break;
        }
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') break;
    }
    name += '.';
    name += ext;
    if (name.size() >= pathLimit) return {};
    return name;
}

} // namespace

std::string partIgnoredByGdal(const std::string& definition)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto startsWith = [&](const char* prefix) {
        const std::size_t n = std::strlen(prefix);
        return definition.size() >= n && ::strncasecmp(definition.c_str(), prefix, n) == 0;
    };
    // GDAL reads the code after "EPSG:" (or "EPSGA:") as a C library does a
    // number, up to the first character that is not a digit.
    for (const char* prefix : {"EPSG:", "EPSGA:"}) {
        if (!startsWith(prefix) || definition.find('+') != std::string::npos) continue;
        std::size_t at = std::strlen(prefix);
        while (at < definition.size() && isSpace(definition[at])) ++at;
        while (at < definition.size() && definition[at] >= '0' && definition[at] <= '9') ++at;
        return definition.substr(at);
    }
    // A PROJ string is made of +key or +key=value words; PROJ passes over
    // any other word.
    if (startsWith("+")) {
        std::size_t at = 0;
        while (at < definition.size()) {
            while (at < definition.size() && isSpace(definition[at])) ++at;
            const std::size_t start = at;
            while (at < definition.size() && !isSpace(definition[at])) ++at;
            if (at > start && definition[start] != '+') return definition.substr(start, at - start);
        }
    }
    return {};
}

void startReferenceSystem(ModelState& state)
{
    state.gis.studyCrs.clear();
    state.gis.studyCrsName.clear();
    state.gis.studyCrsSource.clear();
    state.gis.parsedStudyCrs.reset();
    state.gis.parsedStudyCrsWkt.clear();
    state.gis.projectionFilesWritten.clear();
    if (state.gis.crsDefinition.empty()) return;

    // A definition that names a file is the file's text, read as every input
    // is (a regular file of bounded size); GDAL itself opens no file.
    const std::string& given = state.gis.crsDefinition;
    std::string definition = given;
    const std::string path = studyPath(state, given);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && readInputFile(given, parameterFileSizeLimit, definition, path)) {
        const std::size_t start = definition.find_first_not_of(" \t\r\n");
        const std::size_t end = definition.find_last_not_of(" \t\r\n");
        definition = start == std::string::npos ? std::string() : definition.substr(start, end + 1 - start);
    }

    std::string message;
    std::unique_ptr<GdalReferenceSystem> system = gdalModule().systemFromDefinition(definition, message);
    const bool read = system != nullptr;
    const std::string reason = !message.empty() ? quoteFound(message) : "not recognised";
    if (!read)
        throw Error(format("\n\n ERROR: the reference system given with --crs, \"%s\", is not one that GDAL "
                           "reads (%s)\n",
                           quoteFound(given).c_str(), reason.c_str()));
    const std::string ignored = partIgnoredByGdal(definition);
    if (!ignored.empty())
        throw Error(format("\n\n ERROR: the reference system given with --crs, \"%s\", is one that GDAL reads "
                           "only in part: it would ignore \"%s\"\n",
                           quoteFound(given).c_str(), quoteFound(ignored).c_str()));
    takeAsStudy(state, *system, "--crs " + quoteFound(given));
}

void checkReferenceSystem(ModelState& state, const std::string& source, const GdalReferenceSystem& system)
{
    if (state.gis.studyCrs.empty()) {
        takeAsStudy(state, system, source);
        return;
    }
    if (!studySystem(state).sameAs(system))
        throw Error(format("\n\n ERROR: file %s has the reference system %s, where the study's is %s "
                           "(from %s)\n",
                           source.c_str(), describe(system).c_str(), state.gis.studyCrsName.c_str(),
                           state.gis.studyCrsSource.c_str()));
}

std::string projectionFileOf(const std::string& gridFileName)
{
    return withExtension(gridFileName, "prj");
}

void checkProjectionFileBeside(ModelState& state, const std::string& gridFileName, Folder folder)
{
    // GDAL looks for NAME.prj, then, on a file system that tells case,
    // NAME.PRJ.
    std::string prj = projectionFileOf(gridFileName);
    if (!exists(pathIn(state, folder, prj))) {
        prj = withExtension(gridFileName, "PRJ");
        if (!exists(pathIn(state, folder, prj))) return;
    }
    std::string text;
    if (!readInputFile(prj, parameterFileSizeLimit, text, pathIn(state, folder, prj))) return;
    std::string reason;
    std::unique_ptr<GdalReferenceSystem> system = parseProjectionFile(text, reason);
    if (!system)
        throw Error(format("\n\n ERROR: file %s (beside %s): not a reference system that GDAL reads (%s)\n",
                           prj.c_str(), gridFileName.c_str(), reason.c_str()),
                    prj);
    checkReferenceSystem(state, prj + " (beside " + gridFileName + ")", *system);
}

WriteResult writeProjectionFileBeside(ModelState& state, const std::string& gridFileName, std::string& failedFile)
{
    if (state.gis.studyCrs.empty()) return {};
    const std::string prj = projectionFileOf(gridFileName);
    failedFile = prj;
    if (!state.gis.projectionFilesWritten.insert(prj).second) return {};

    // A .prj of the same reference system, the modeller's own or one of an
    // earlier run, stays as it is; anything else there is replaced.
    const std::string path = outputPath(state, prj);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::uintmax_t(info.st_size) <= parameterFileSizeLimit) {
        std::string text;
        std::string reason;
        if (readInputFile(prj, parameterFileSizeLimit, text, path)) {
            const std::unique_ptr<GdalReferenceSystem> present = parseProjectionFile(text, reason);
            if (present && studySystem(state).sameAs(*present)) return {};
        }
    }
    return replaceFile(prj, studySystem(state).wkt("WKT1_ESRI"), path);
}

const std::string& studyReferenceSystem(const ModelState& state) { return state.gis.studyCrs; }

} // namespace orvane
