#include "io/StudyFiles.h"

#include "io/Folders.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/ReferenceSystem.h"
#include "model/Error.h"

#include <filesystem>

namespace orvane {

void addProjectionFiles(std::vector<std::string>& files)
{
    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string prj = projectionFileOf(files[i]);
        if (prj.empty()) continue;
        files.push_back(prj);
        // GDAL also takes the name with .PRJ.
        files.push_back(prj.substr(0, prj.size() - 3) + "PRJ");
    }
}

std::vector<std::string> studyInputFiles(const Parameters& p, const RunResources& resources)
{
    std::vector<std::string> files = {"cov_all.0", "age.0", "region.fil"};
    for (int n = 0; n < p.numDrivers; ++n) files.push_back(format("sc1gr%d.fil", n));
    for (int c = 0; c < p.numChangingDrivers && c < maxChangingDrivers; ++c)
        for (int year = 1; year <= p.endYear - p.startYear && year <= maxYearIndex; ++year)
            files.push_back(format("sc1gr%d.%d", p.changingDrivers[c], year));
    for (int t = 0; t < p.numLandUseTypes; ++t) files.push_back(format("locspec%d.fil", t));
    addProjectionFiles(files);
    for (const char* name : {mainParameterFileName, "alloc1.reg", "alloc2.reg", "allow.txt", "neighmat.txt",
                             landUseTypesFileName})
        files.push_back(name);
    // The demand files a run may be given, as the window lists them
    // (demand.in??): demand.in and one or two characters.
    const std::string& folder = folderOf(resources, Folder::study);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if ((name.size() == 10 || name.size() == 11) && name.compare(0, 9, "demand.in") == 0) files.push_back(name);
    }
    for (std::string& file : files) file = studyPath(resources, file);
    return files;
}

} // namespace orvane
