#include "io/Folders.h"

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
    return !resources.outputFolder.empty() && resources.outputFolder != resources.studyFolder;
}

} // namespace orvane
