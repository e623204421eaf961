#pragma once

#include <exception>
#include <string>

namespace orvane {

struct ModelState;

// Exit statuses of the programs.
inline constexpr int exitNormal = 0;
inline constexpr int exitFatal = 1;
inline constexpr int exitNoSolution = 2;

enum class RunEnding {
    fatal,        // a step met a missing file, a bad value or no memory
    noSolution,   // a year without solution, or a stop request in its iterations
    influenceOnly // the influence maps are written and the run is done
};

// Thrown when a run ends the process. The front end catches it at its edge
// and ends the program with exitStatus; nothing below catches it.
class RunEnded : public std::exception {
public:
    RunEnded(RunEnding ending, int exitStatus, std::string message);
    const char* what() const noexcept override { return message_.c_str(); }
    RunEnding ending() const { return ending_; }
    int exitStatus() const { return exitStatus_; }
    const std::string& message() const { return message_; }

private:
    RunEnding ending_;
    int exitStatus_;
    std::string message_;
};

// The fatal path: writes logText to the log, closes the log, shows the Error
// box and ends the run. logText is written exactly as given (printf-style
// messages are formatted by the caller).
[[noreturn]] void fatalError(ModelState& state, const std::string& logText);

// The fatal path of the demand file: the Error box comes before the log line.
[[noreturn]] void fatalErrorBoxFirst(ModelState& state, const std::string& logText);

// The fatal path that writes nothing to the log (no log file, or no main.1):
// closes the log if open, shows the Error box with message and ends the run.
[[noreturn]] void fatalErrorWithoutLog(ModelState& state, const std::string& message);

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace orvane
