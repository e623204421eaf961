#pragma once

#include "model/ModelState.h"

#include <string>
#include <vector>

namespace orvane {

// What an earlier run left in the folder a run writes into: the year and age
// maps of year index 1 and later, the probability and influence maps, their
// GeoTIFFs (NAME.tif, NAME.tif.aux.xml) and the .prj files of the
// probability and influence maps, landarea.txt, diagnosis.txt and the
// no-solution reports errorHHMM.txt.
//
// Nothing a run of these modes reads is among them: a run that prepares
// probability maps reads the year maps (and keeps them), a meta-model run
// reads the probability maps (and keeps them). cov_all.0, age.0, the driving
// factors and every other input are never among them, nor is the .prj
// beside cov_all.0 or age.0 (cov_all.prj, age.prj), which the year maps
// share.

// In an output folder apart from the study, the copies of the changing
// driving factors (sc1grN.fil) are outputs too.

// The names of the entries of folder ("" for the working directory) that an
// earlier run left, in the order of their names; directories, and the files
// named in read (the paths of the files the front end named as inputs), are
// left out. apart: the folder is an output folder apart from the study.
std::vector<std::string> earlierOutputs(const RunModes& modes, const std::string& folder, bool apart = false,
                                        const std::vector<std::string>& read = {});

// Removes the earlier outputs of the run's output folder, so that a run that
// fails halfway leaves no map of an earlier one beside its own. The demand
// file, the region map and a --crs file the front end named stay whatever
// their names. A file that cannot be removed is an Error naming it.
void clearEarlierOutputs(const RunModes& modes, const RunResources& resources);

} // namespace orvane
