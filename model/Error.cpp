/*
 * Builds the model's one exception: a logged error keeps its log text and shows it trimmed of
 * spaces, newlines and tabs at both ends, while an unlogged one shows its message as given and is
 * marked as absent from the log; format measures, then fills, a printf-style string.
 */
#include "model/Error.h"

#include <cstdarg>
#include <cstdio>

namespace orvane {

namespace {
// The log text without its surrounding blank lines.
std::string displayText(const std::string& logText)
{
    std::size_t first = logText.find_first_not_of(" \n\t");
    // Text of only blanks gives an empty message.
    if (first == std::string::npos) return {};
    std::size_t last = logText.find_last_not_of(" \n\t");
    return logText.substr(first, last - first + 1);
}
} // namespace

Error::Error(std::string logText, std::string file, ErrorPlace place)
    : logText_(std::move(logText)), message_(displayText(logText_)), file_(std::move(file)), place_(place)
{
}

Error Error::unlogged(std::string message, std::string file)
{
    Error error;
    error.message_ = std::move(message);
    error.forLog_ = false;
    error.file_ = std::move(file);
    return error;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy, because it uses up its va_list; a negative count
    // gives an empty string.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    // The size plus one makes room for the terminating null.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

} // namespace orvane
