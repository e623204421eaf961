#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

// The files a run of the study reads, by the parameters of its main.1, as
// paths in the study folder of resources: main.1, cov_all.0, age.0, the
// driving factors sc1grN.fil and the yearly ones of its changing drivers,
// locspecT.fil, alloc1.reg, alloc2.reg, allow.txt, neighmat.txt,
// region.fil, types.csv, the demand files demand.in? and demand.in??
// present, and the .prj beside each raster.
std::vector<std::string> studyInputFiles(const Parameters& parameters, const RunResources& resources);

// The .prj files that may stand beside the text grids of files, appended.
void addProjectionFiles(std::vector<std::string>& files);

} // namespace orvane
