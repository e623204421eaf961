#pragma once

#include "model/ModelState.h"

namespace orvane {

inline constexpr const char* logFileName = "log.fil";

// Writes to the run's log file; does nothing when no log is open.
void logPrintf(RunResources& resources, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logWrite(RunResources& resources, const std::string& text);

// Opens log.fil anew; returns false when it cannot be created.
bool openLog(RunResources& resources);
void closeLog(RunResources& resources);
// Hands what the log holds so far to the operating system, so that it
// survives the end of the process, however it ends.
void flushLog(RunResources& resources);
// Writes text as the last words of the log and closes it. True when a log
// was open and now holds the text on disk.
bool finishLog(RunResources& resources, const std::string& text);

// Reads the local time of day into clockReading.
void readClock(RunResources& resources);

} // namespace orvane
