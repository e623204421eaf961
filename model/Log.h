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
// Hands what the log holds so far to the operating system, so that it
// survives the end of the process, however it ends.
void flushLog(ModelState& state);
// Writes text as the last words of the log and closes it. True when a log
// was open and now holds the text on disk.
bool finishLog(ModelState& state, const std::string& text);

// Reads the local time of day into clockReading.
void readClock(ModelState& state);

} // namespace orvane
