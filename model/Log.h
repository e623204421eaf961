#pragma once

#include "model/ModelState.h"

namespace orvane {

inline constexpr const char* logFileName = "log.fil";

// Writes to the run's log file; does nothing when no log is open.
void logPrintf(ModelState& state, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logWrite(ModelState& state, const std::string& text);

// Opens log.fil anew; returns false when it cannot be created.
bool openLog(ModelState& state);
void closeLog(ModelState& state);

// Reads the local time of day into clockReading.
void readClock(ModelState& state);

} // namespace orvane
