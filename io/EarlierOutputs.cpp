/*
 * Finds and deletes files that an earlier run left in the output folder. Names are matched against
 * regular expressions for the run's year maps, probability and influence maps, driver copies and
 * reports, and the run modes decide which families count. A file that is an input of this run is
 * skipped by its identity on disk, not by its name. clearEarlierOutputs builds that input list and
 * unlinks each name earlierOutputs returns.
 */
#include "io/EarlierOutputs.h"

#include "io/Folders.h"
#include "model/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

#include <unistd.h>

namespace orvane {

namespace {

// The families of names a run writes. A map NAME comes with NAME.tif and
// NAME.tif.aux.xml.
const std::regex yearMap(R"((cov_all|age)\.[1-9][0-9]*(\.tif|\.tif\.aux\.xml)?)");
// Probability and influence names need either a .Y suffix (with its tif forms) or .prj, so a bare
// prob1_3 does not match.
const std::regex probabilityMap(R"(prob1_[0-9]+(\.[0-9]+(\.tif|\.tif\.aux\.xml)?|\.prj))");
const std::regex influenceMap(R"(infl_[0-9]+(\.[0-9]+(\.tif|\.tif\.aux\.xml)?|\.prj))");
// The yearly copies of the changing driving factors: outputs in an output
// folder apart from the study, the study's own inputs in the study folder.
const std::regex driverCopy(R"(sc1gr[0-9]+\.fil)");
// Error reports match "error", then a space and one digit or 10 to 23, then 00 to 59, such as
// "error 945.txt" or "error2307.txt".
const std::regex report(R"(landarea\.txt|run\.json|diagnosis\.txt|error( [0-9]|1[0-9]|2[0-3])[0-5][0-9]\.txt)");

bool isEarlierOutput(const RunModes& modes, bool apart, const std::string& name)
{
    // In prepare-probability mode the cov_all and age year maps are kept.
    if (std::regex_match(name, yearMap)) return modes.prepareProbabilityMode == 0;
    if (std::regex_match(name, driverCopy)) return apart;
    // A meta-model run keeps the probability maps.
    if (std::regex_match(name, probabilityMap)) return modes.metaModelMode == 0;
    return std::regex_match(name, influenceMap) || std::regex_match(name, report);
}

} // namespace

std::vector<std::string> earlierOutputs(const RunModes& modes, const std::string& folder, bool apart,
                                        const std::vector<std::string>& read)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    // A folder that cannot be opened, or an error during iteration, ends the scan with what was
    // found so far. An empty folder name scans the current directory.
    for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a folder is treated as a file, while
        // real subfolders are skipped. A status error gives a type other than directory, so that
        // entry is still considered.
        if (entry->symlink_status(statusError).type() == fs::file_type::directory) continue;
        if (!isEarlierOutput(modes, apart, name)) continue;
        const bool named = std::any_of(read.begin(), read.end(), [&](const std::string& input) {
            std::error_code same;
            // With an error code, equivalent returns false when a path cannot be checked, so an
            // input file that does not exist protects nothing.
            return fs::equivalent(entry->path(), input, same);
        });
        if (!named) found.push_back(name);
    }
    // Sorting makes removal follow name order, whatever order the directory listed.
    std::sort(found.begin(), found.end());
    return found;
}

void clearEarlierOutputs(const RunModes& modes, const RunResources& resources)
{
    const std::vector<std::string> read = {studyPath(resources, resources.demandFileName),
                                           studyPath(resources, resources.regionFileName),
                                           studyPath(resources, resources.regressionFileName),
                                           studyPath(resources, resources.gis.crsDefinition)};
    const std::string& folder = folderOf(resources, Folder::output);
    for (const std::string& name : earlierOutputs(modes, folder, writesApart(resources), read)) {
        const std::string path = outputPath(resources, name);
        // A file that is already gone (ENOENT) is passed over. Any other failure stops the
        // clearing, with the files before it already removed.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error(format("\n\n ERROR: file %s, left by an earlier run, cannot be removed (%s)\n", name.c_str(),
                               std::strerror(errno)),
                        name);
    }
}

} // namespace orvane
