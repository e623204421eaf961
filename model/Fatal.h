#pragma once

#include "model/Error.h"

namespace orvane {

struct ModelState;

// The older spelling of throwing Error, for the readers that still use it.
[[noreturn]] inline void fatalError(ModelState&, const std::string& logText)
{
    throw Error(logText);
}
[[noreturn]] inline void fatalErrorWithoutLog(ModelState&, const std::string& message)
{
    throw Error::unlogged(message);
}

} // namespace orvane
