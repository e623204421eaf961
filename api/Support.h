#pragma once

// What the calls of the library interface share.

#include "model/Error.h"
#include "orvane/orvane.h"

#include <string>

namespace orvane {

// The typed error of the core as the interface shows it.
inline StudyError studyErrorOf(const Error& error)
{
    const ErrorPlace& place = error.place();
    return StudyError(error.message(), error.file(), place.line, place.row, place.column);
}

// A file of the caller's in folder: path itself when relative to nothing
// (no folder) or absolute, else the folder, a slash and path; as the
// commands take the paths of their command lines from -C DIR, and as a
// run's files are named in its output folder.
inline std::string commandPath(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.empty() || path.front() == '/') return path;
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

} // namespace orvane
