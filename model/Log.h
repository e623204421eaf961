#pragma once

#include "model/ModelState.h"

namespace orvane {

inline constexpr const char* logFileName = "log.fil";

// Writes to the run's log file; does nothing when no log is open.
void logPrintf(RunResources& resources, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logWrite(RunResources& resources, const std::string& text);

// Takes file, open for writing, as the run's log (io/FileWriting.h opens
// log.fil for it); a log open before is closed.
void startLog(RunResources& resources, std::FILE* file);
// Closes the log. False when a write of the log failed, now or at any time
// since it was opened; logError then holds the reason.
bool closeLog(RunResources& resources);
// Hands what the log holds so far to the operating system, so that it
// survives the end of the process, however it ends. False as closeLog.
bool flushLog(RunResources& resources);
// Writes text as the last words of the log and closes it. True when a log
// was open and now holds all it was given on disk.
bool finishLog(RunResources& resources, const std::string& text);

// Reads the local time of day into clockReading.
void readClock(RunResources& resources);

} // namespace orvane
