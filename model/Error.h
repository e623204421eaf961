#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orvane {

// Where in a file an error lies; what is not known stays empty.
struct ErrorPlace {
    std::optional<int> line;   // counted from 1
    std::optional<int> row;    // of a grid, counted from 0
    std::optional<int> column; // of a grid, counted from 0

    static ErrorPlace atLine(int line) { return {line, std::nullopt, std::nullopt}; }
    static ErrorPlace atRow(int row) { return {std::nullopt, row, std::nullopt}; }
    static ErrorPlace atCell(int row, int column) { return {std::nullopt, row, column}; }
    static ErrorPlace atCellOnLine(int line, int row, int column) { return {line, row, column}; }
};

// The one error of the model. A step at any depth that meets a missing or
// bad input, an impossible configuration or exhausted memory throws it; the
// run catches it, ends the log with it and returns it as its result
// (run/Simulation.h), and the front end shows it. Nothing else catches it.
class Error : public std::exception {
public:
    // logText: the last words of the log, written exactly as given (the
    // thrower formats printf-style messages, blank lines included). file and
    // place name what the error concerns, when one file does.
    explicit Error(std::string logText, std::string file = {}, ErrorPlace place = {});

    // An error that adds nothing to the log: there is no log, or nothing has
    // been written to it yet. message is shown as it is.
    static Error unlogged(std::string message, std::string file = {});

    const char* what() const noexcept override { return message_.c_str(); }
    // What the user is told: the log text without its surrounding blank lines.
    const std::string& message() const { return message_; }
    // The text the log ends with; empty for an unlogged error.
    const std::string& logText() const { return logText_; }
    bool forLog() const { return forLog_; }
    const std::string& file() const { return file_; }
    const ErrorPlace& place() const { return place_; }

private:
    Error() = default;

    std::string logText_;
    std::string message_;
    bool forLog_ = true;
    std::string file_;
    ErrorPlace place_;
};

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace orvane
