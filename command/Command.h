#pragma once

#include "model/Codes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// What the commands around the model (orvane-run, orvane-fit,
// orvane-compare) share: their messages on stderr, each starting with the
// command's name, and their exit statuses (model/Codes.h).
class Command {
  public:
    Command(std::string name, std::string usage) : name_(std::move(name)), usage_(std::move(usage)) {}

    // Says what is wrong with the command line, shows the usage and gives
    // exitUsage.
    int usageError(const std::string& problem) const;
    // Says why the command fails and gives exitFatal.
    int failure(const std::string& problem) const;
    // Writes fileName whole or not at all (io/FileWriting.h); false after
    // saying why it could not.
    bool writeText(const std::string& fileName, const std::string& text) const;
    // Whether directory is a folder this program can read, as -C DIR needs
    // it: the study's folder, used by path (the working directory of the
    // process never changes). False after saying why not.
    bool canEnter(const std::string& directory) const;

  private:
    std::string name_;
    std::string usage_;
};

// A file a command is asked to write, with the option that names it.
struct OutputFile {
    std::string option;
    std::string file;
    // Whether its job is to replace an input (orvane-fit's regression
    // files, which need --force): then only another output may not name it.
    bool replacesInput = false;
};

// Whether the names a and b are one file: the same device and inode when
// both exist, the same canonical path otherwise (so that "./x", "d/../x"
// and a link to x are x).
bool sameFile(const std::string& a, const std::string& b);

// A path given on the command line of a command run with -C DIR: taken
// from DIR when relative, as is when absolute or without -C.
std::string inFolder(const std::string& directory, const std::string& path);

// What is wrong when an output names one of inputs, or the same file as
// another output: "--json ./observed.2 names an input, observed.2, ...";
// empty when nothing is.
std::string outputOverInput(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs);

// A whole non-negative number written with digits alone, or false.
bool parseCount(const char* text, unsigned long long& value);

// Whole numbers from least to most, separated by commas, appended to
// values; false when text is no such list.
bool parseNumberList(const std::string& text, unsigned long long least, unsigned long long most,
                     std::vector<int>& values);

} // namespace orvane
