#include "support/TestSupport.h"

#include "io/FileWriting.h"
#include "model/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

WorkingDirectory::WorkingDirectory()
{
    static std::atomic<int> counter{0};
    previous_ = fs::current_path();
    path_ = fs::temp_directory_path() /
            ("orvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& name, const std::string& content)
{
    std::ofstream out(name, std::ios::binary);
    out << content;
}

std::string readFile(const fs::path& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool fileExists(const fs::path& name) { return fs::exists(name); }

namespace {
std::string yearOf(const YearOfRun& year)
{
    return std::to_string(year.index) + " of " + std::to_string(year.years) + " (" + std::to_string(year.calendarYear) +
           ")";
}
} // namespace

void RecordingObserver::runStarted()
{
    events.push_back("run started");
}
void RecordingObserver::loading()
{
    events.push_back("loading");
}
void RecordingObserver::inputsLoaded()
{
    events.push_back("inputs loaded");
}
void RecordingObserver::yearStarted(const YearOfRun& year)
{
    events.push_back("year started " + yearOf(year));
}
void RecordingObserver::computingSuitability(const YearOfRun& year, int averageLimitMark)
{
    events.push_back("suitability " + yearOf(year) + ", limit mark " + std::to_string(averageLimitMark));
}
void RecordingObserver::iterationProgress(const IterationProgress& p)
{
    std::ostringstream text;
    text << "iterations " << p.iteration << " of year " << yearOf(p.year) << ": average " << p.averageDeviation
         << " (limit " << p.averageLimit << "), largest " << p.largestDeviation << " (limit " << p.largestLimit
         << "), indicator " << p.convergenceIndicator
         << (p.onlyLargestDeviationAbove ? ", only the largest above" : "");
    events.push_back(text.str());
}
void RecordingObserver::yearAccepted(const YearAccepted& accepted)
{
    events.push_back("year accepted " + yearOf(accepted.year) + " after " + std::to_string(accepted.iterations) +
                     " iterations, " + std::to_string(accepted.progressPercent) + "%");
}
void RecordingObserver::runFinished(bool autonomousChange)
{
    events.push_back(autonomousChange ? "run finished with autonomous change" : "run finished");
}
void RecordingObserver::warning(const std::string& message)
{
    events.push_back("warning " + message);
}
void RecordingObserver::holdWhilePaused()
{
    events.push_back("checkpoint");
}

bool RecordingObserver::recorded(const std::string& event) const
{
    for (const std::string& e : events)
        if (e == event) return true;
    return false;
}

int RecordingObserver::count(const std::string& prefix) const
{
    int found = 0;
    for (const std::string& e : events)
        if (e.rfind(prefix, 0) == 0) ++found;
    return found;
}

RunInputs studyInputs()
{
    RunInputs inputs;
    inputs.demandFile = "demand.in1";
    inputs.regionFile = "region.fil";
    return inputs;
}

Error expectError(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no Error was thrown";
    return Error::unlogged("no Error was thrown");
}

RunOutcome expectRunFailure(ModelState& state, const std::function<void()>& fn)
{
    RunOutcome outcome = endWithError(state, expectError(fn));
    EXPECT_EQ(outcome.ending, RunEnding::failed);
    return outcome;
}

void openTestLog(ModelState& state)
{
    openLog(state);
}

std::string closeAndReadLog(ModelState& state)
{
    closeLog(state);
    return readFile(logFileName);
}

ProcessResult runOrvane(const std::vector<std::string>& arguments)
{
    std::string command = "'" ORVANE_RUN_PATH "'";
    for (const std::string& arg : arguments) {
        std::string quoted;
        for (char c : arg) {
            if (c == '\'') quoted += "'\\''";
            else quoted += c;
        }
        command += " '" + quoted + "'";
    }
    return runCommand(command);
}

ProcessResult runCommand(const std::string& command)
{
    ProcessResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool gdalToolsPresent()
{
    return runCommand("command -v gdalinfo && command -v gdal_translate && command -v gdalsrsinfo").exitStatus == 0;
}

} // namespace orvane::test
