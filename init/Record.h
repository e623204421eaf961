#pragma once

// study.toml: how each input of a study made by orvane-init was made, read
// and written with toml11.

#include "orvane/init.h"

#include <string>
#include <vector>

namespace orvane::init {

InitResult makeStudy(const InitOptions& options);

// The text of study.toml for a study made with options: the options, each
// path relative to the study folder, and the size and time of change of
// every source.
std::string recordText(const InitOptions& options);

// The options of the study.toml of folder, each path relative to the
// working directory again. Throws Error naming study.toml.
InitOptions readRecord(const std::string& folder);

// The sources of folder's study.toml whose size or time of change differ
// from those recorded, or that are gone.
std::vector<std::string> changedSources(const std::string& folder);

} // namespace orvane::init
