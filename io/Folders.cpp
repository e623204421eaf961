#include "io/Folders.h"

#include <filesystem>
#include <system_error>

namespace orvane {

const std::string& folderOf(const RunResources& resources, Folder folder)
{
    if (folder == Folder::output && !resources.outputFolder.empty()) return resources.outputFolder;
    return resources.studyFolder;
}

std::string pathIn(const RunResources& resources, Folder folder, const std::string& name)
{
    const std::string& in = folderOf(resources, folder);
    if (in.empty() || in == "." || name.empty() || name.front() == '/') return name;
    return in.back() == '/' ? in + name : in + "/" + name;
}

bool writesApart(const RunResources& resources)
{
    if (resources.outputFolder.empty()) return false;
    // One folder spelt two ways ("study" and "study/.", a link to it) is
    // the study folder: its driving factors are inputs.
    const std::string& study = resources.studyFolder.empty() ? std::string(".") : resources.studyFolder;
    std::error_code error;
    const bool same = std::filesystem::equivalent(resources.outputFolder, study, error);
    if (!error) return !same;
    return resources.outputFolder != resources.studyFolder;
}

} // namespace orvane
