#include "command/Command.h"

#include "io/FileWriting.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orvane {

int Command::usageError(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\n%s", name_, problem.c_str(), usage_);
    return exitUsage;
}

int Command::failure(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\n", name_, problem.c_str());
    return exitFatal;
}

bool Command::writeText(const std::string& fileName, const std::string& text) const
{
    const WriteResult written = replaceFile(fileName, text);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", name_, describeWriteFailure(fileName, written).c_str());
        return false;
    }
    return true;
}

bool Command::enter(const std::string& directory) const
{
    if (::chdir(directory.c_str()) == 0) return true;
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", name_, directory.c_str(), std::strerror(errno));
    return false;
}

bool parseCount(const char* text, unsigned long long& value)
{
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool parseNumberList(const std::string& text, unsigned long long least, unsigned long long most,
                     std::vector<int>& values)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        unsigned long long value = 0;
        const std::string item = text.substr(start, comma - start);
        if (!parseCount(item.c_str(), value) || value < least || value > most) return false;
        values.push_back(int(value));
        start = comma + 1;
    }
    return !values.empty();
}

} // namespace orvane
