/*
 * Gives the running program's path from the /proc/self/exe link, or an empty string when it cannot
 * be read.
 */
#include "run/RunObserver.h"

#include <unistd.h>

namespace orvane {

std::string RunObserver::programPath() const
{
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, std::size_t(n));
}

} // namespace orvane
