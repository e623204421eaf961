#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Names and colours of the land-use types, from the optional file types.csv
// in the working directory: lines of code,name,colour, the colour as
// #rrggbb, an optional first line "code,name,colour", fields quoted as in
// any CSV file where they hold a comma or a quote. A type the file does not
// list, and every type when there is no file, gets the name "type N" and
// the colour of the fixed palette.
inline constexpr const char* landUseTypesFileName = "types.csv";

// The colour of type t when types.csv gives none (0xRRGGBB).
std::uint32_t defaultTypeColour(int type);

// Reads types.csv into state.gis.typeNames and typeColours, one entry per
// type of main.1. A malformed line, a code outside the types of main.1 or a
// code listed twice throws an Error naming the file and the line.
void readLandUseTypes(const Parameters& parameters, RunResources& resources);

// "#4e79a7".
std::string colourText(std::uint32_t colour);

} // namespace orvane
