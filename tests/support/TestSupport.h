#pragma once

#include "model/Fatal.h"
#include "model/Frontend.h"
#include "model/ModelState.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::test {

// A fresh temporary directory that is the working directory for the life of
// the object; the previous working directory is restored afterwards.
class WorkingDirectory {
public:
    WorkingDirectory();
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& name, const std::string& content);
bool contains(const std::string& text, const std::string& part);
bool endsWith(const std::string& text, const std::string& tail);
std::string readFile(const std::filesystem::path& name);
bool fileExists(const std::filesystem::path& name);

// A front end that records every call of the run as one line of text.
class RecordingFrontend : public Frontend {
public:
    std::vector<std::string> args;
    std::string demandSelection;
    std::string regionSelection;
    bool fileCheckChecked = false;
    std::vector<std::string> calls;
    // The message of the latest Error box, and whether the log held it.
    std::string errorMessage;
    bool errorLogged = false;

    std::vector<std::string> arguments() const override { return args; }
    std::string selectedDemandFile() const override { return demandSelection; }
    std::string selectedRegionFile() const override { return regionSelection; }
    bool fileCheckOnChecked() const override { return fileCheckChecked; }
    std::string programPath() const override { return "/opt/orvane/bin/orvane-run"; }

    void setVisible(Control control, bool visible) override;
    void setStatusText(const std::string& text) override;
    void setYearBarPosition(int position) override;
    void setIterbarPosition(int position) override;
    void setIterbarSelectionEnd(int position) override;
    void chartDataPoint(unsigned colour, double value) override;
    void chartUpdate() override;
    void processMessages() override;
    void showFinishedBox() override;
    void showErrorBox(const std::string& message, bool logged) override;
    void showWarning(const std::string& message) override;
    void beep(int frequency, int durationMs) override;
    void terminate() override;

    bool called(const std::string& call) const;
};

// Runs fn, expecting it to end the run; returns what it threw. Fails the
// test when fn returns normally.
RunEnded expectRunEnded(const std::function<void()>& fn);

// Opens log.fil in the working directory as the state's log.
void openTestLog(ModelState& state);
// Closes the state's log and returns the text of log.fil.
std::string closeAndReadLog(ModelState& state);

struct ProcessResult {
    int exitStatus = -1;
    std::string output; // stdout and stderr together
};

// Runs the orvane-run program with the arguments in the working directory.
ProcessResult runOrvane(const std::vector<std::string>& arguments);

// Runs a shell command in the working directory.
ProcessResult runCommand(const std::string& command);

// Whether GDAL's command-line tools (package gdal-bin) are on PATH.
bool gdalToolsPresent();

} // namespace orvane::test
