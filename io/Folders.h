#pragma once

#include "model/ModelState.h"

#include <string>

namespace orvane {

// Where a run finds a file: the inputs of the study in its study folder, and
// what the run writes, and reads back, in its output folder. Both are the
// working directory unless the front end names them.
//
// Messages and the log name a file by its name in its folder, as the study
// names it ("cov_all.3", "sc1gr0.fil"); the path is only for opening it.
enum class Folder {
    study,
    output,
};

// The folder itself: "" for the working directory.
const std::string& folderOf(const RunResources& resources, Folder folder);

// The path of name in folder: name itself when the folder is the working
// directory or name is an absolute path, else the folder, a slash and name.
std::string pathIn(const RunResources& resources, Folder folder, const std::string& name);

inline std::string studyPath(const RunResources& resources, const std::string& name)
{
    return pathIn(resources, Folder::study, name);
}

inline std::string outputPath(const RunResources& resources, const std::string& name)
{
    return pathIn(resources, Folder::output, name);
}

// Whether the run writes into a folder of its own, apart from its study.
bool writesApart(const RunResources& resources);

} // namespace orvane
