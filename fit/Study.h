#pragma once

#include "fit/Sample.h"
#include "model/ModelState.h"

#include <string>

namespace orvane {

// Reads the study of the working directory as a run reads it: main.1, the
// driving factors sc1grN.fil, the region map and the land-use map (and
// types.csv for the names of the types). A missing or faulty file takes the
// fatal path with a message naming it.
void loadStudy(ModelState& state, const std::string& landUseFile, const std::string& regionFile);

// The grids of a loaded study.
StudyMaps studyMaps(const ModelState& state);

} // namespace orvane
