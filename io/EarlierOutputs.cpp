#include "io/EarlierOutputs.h"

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
const std::regex probabilityMap(R"(prob1_[0-9]+(\.[0-9]+(\.tif|\.tif\.aux\.xml)?|\.prj))");
const std::regex influenceMap(R"(infl_[0-9]+(\.[0-9]+(\.tif|\.tif\.aux\.xml)?|\.prj))");
const std::regex report(R"(landarea\.txt|diagnosis\.txt|error( [0-9]|1[0-9]|2[0-3])[0-5][0-9]\.txt)");

bool isEarlierOutput(const RunModes& modes, const std::string& name)
{
    if (std::regex_match(name, yearMap)) return modes.prepareProbabilityMode == 0;
    if (std::regex_match(name, probabilityMap)) return modes.metaModelMode == 0;
    return std::regex_match(name, influenceMap) || std::regex_match(name, report);
}

} // namespace

std::vector<std::string> earlierOutputs(const RunModes& modes, const std::string& folder,
                                        const std::vector<std::string>& read)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError;
        if (entry->symlink_status(statusError).type() == fs::file_type::directory) continue;
        if (!isEarlierOutput(modes, name)) continue;
        const bool named = std::any_of(read.begin(), read.end(), [&](const std::string& input) {
            std::error_code same;
            return fs::equivalent(entry->path(), input, same);
        });
        if (!named) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void clearEarlierOutputs(const RunModes& modes, const RunResources& resources)
{
    const std::vector<std::string> read = {resources.demandFileName, resources.regionFileName,
                                           resources.gis.crsDefinition};
    for (const std::string& name : earlierOutputs(modes, ".", read)) {
        if (::unlink(name.c_str()) != 0 && errno != ENOENT)
            throw Error(format("\n\n ERROR: file %s, left by an earlier run, cannot be removed (%s)\n", name.c_str(),
                               std::strerror(errno)),
                        name);
    }
}

} // namespace orvane
