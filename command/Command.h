#pragma once

#include "model/Codes.h"

#include <string>
#include <vector>

namespace orvane {

// What the commands around the model (orvane-run, orvane-fit,
// orvane-compare) share: their messages on stderr, each starting with the
// command's name, and their exit statuses (model/Codes.h).
class Command {
  public:
    Command(const char* name, const char* usage) : name_(name), usage_(usage) {}

    // Says what is wrong with the command line, shows the usage and gives
    // exitUsage.
    int usageError(const std::string& problem) const;
    // Says why the command fails and gives exitFatal.
    int failure(const std::string& problem) const;
    // Writes fileName whole or not at all (io/FileWriting.h); false after
    // saying why it could not.
    bool writeText(const std::string& fileName, const std::string& text) const;
    // Enters directory (-C); false after saying why it could not.
    bool enter(const std::string& directory) const;

  private:
    const char* name_;
    const char* usage_;
};

// A whole non-negative number written with digits alone, or false.
bool parseCount(const char* text, unsigned long long& value);

// Whole numbers from least to most, separated by commas, appended to
// values; false when text is no such list.
bool parseNumberList(const std::string& text, unsigned long long least, unsigned long long most,
                     std::vector<int>& values);

} // namespace orvane
