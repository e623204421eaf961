#include "support/TestSupport.h"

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

void RecordingFrontend::setVisible(Control control, bool visible)
{
    calls.push_back(std::string(visible ? "show " : "hide ") + controlName(control));
}
void RecordingFrontend::setStatusText(const std::string& text) { calls.push_back("status " + text); }
void RecordingFrontend::setYearBarPosition(int position) { calls.push_back("YearBar " + std::to_string(position)); }
void RecordingFrontend::setIterbarPosition(int position) { calls.push_back("Iterbar " + std::to_string(position)); }
void RecordingFrontend::setIterbarSelectionEnd(int position)
{
    calls.push_back("Iterbar selection " + std::to_string(position));
}
void RecordingFrontend::chartDataPoint(unsigned colour, double value)
{
    std::ostringstream text;
    text << "chart " << colour << " " << value;
    calls.push_back(text.str());
}
void RecordingFrontend::chartUpdate() { calls.push_back("chart update"); }
void RecordingFrontend::processMessages() { calls.push_back("process messages"); }
void RecordingFrontend::showFinishedBox() { calls.push_back("Finished box"); }
void RecordingFrontend::showErrorBox(const std::string& message, bool logged)
{
    calls.push_back("Error box");
    errorMessage = message;
    errorLogged = logged;
}
void RecordingFrontend::showWarning(const std::string& message) { calls.push_back("warning " + message); }
void RecordingFrontend::beep(int frequency, int durationMs)
{
    calls.push_back("beep " + std::to_string(frequency) + " " + std::to_string(durationMs));
}
void RecordingFrontend::terminate() { calls.push_back("terminate"); }

bool RecordingFrontend::called(const std::string& call) const
{
    for (const std::string& c : calls)
        if (c == call) return true;
    return false;
}

RunEnded expectRunEnded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const RunEnded& ended) {
        return ended;
    }
    ADD_FAILURE() << "the run did not end";
    return RunEnded(RunEnding::fatal, -1, "did not end");
}

void openTestLog(ModelState& state)
{
    ASSERT_TRUE(openLog(state));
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
