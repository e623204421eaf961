#pragma once

#include "model/Error.h"
#include "model/Json.h"
#include "model/ModelState.h"
#include "orvane/orvane.h"
#include "run/RunObserver.h"
#include "run/Simulation.h"

#include <filesystem>
#include <functional>
#include <map>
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

// An observer that records every event of a run, and every checkpoint, as
// one line of text.
class RecordingObserver : public RunObserver {
public:
    std::vector<std::string> events;
    std::string path = "/opt/orvane/bin/orvane-run";

    void runStarted() override;
    void loading() override;
    void inputsLoaded() override;
    void yearStarted(const YearOfRun& year) override;
    void computingSuitability(const YearOfRun& year, int averageLimitMark) override;
    void iterationProgress(const IterationProgress& progress) override;
    void yearAccepted(const YearAccepted& accepted) override;
    void runFinished(bool autonomousChange) override;
    void warning(const std::string& message) override;
    void holdWhilePaused() override;
    std::string programPath() const override { return path; }

    bool recorded(const std::string& event) const;
    // Number of events that begin with prefix.
    int count(const std::string& prefix) const;
};

// The inputs of a run of the study area in the working directory chosen as
// the window's lists would choose them: demand.in1 and region.fil.
RunInputs studyInputs();

// The text of run.json without what differs from run to run of the same
// inputs: its timings and the seconds of each year; with acrossRuns also
// the folders and the thread count of the run, which runs that must give
// the same results may differ in.
std::string runRecordWithoutTimings(const std::string& text, bool acrossRuns = false);

// The text of a log.fil without its two lines of clock times.
std::string logWithoutTimes(const std::filesystem::path& file);

// Every file of a run's folder with its content, as runs of the same
// inputs must write it: the lock file (which holds the id of the run's
// process) left out, the log without its clock times and run.json without
// its timings, folders and thread count.
std::map<std::string, std::string> outputsOf(const std::filesystem::path& folder);

// The numbers of the iteration lines of log.fil's year index year, in order.
std::vector<int> iterationLinesOfYear(const std::string& log, int year);

// Runs fn, expecting it to throw an Error; returns what it threw. Fails the
// test when fn returns normally.
Error expectError(const std::function<void()>& fn);

// Runs fn as a step of a run, expecting an Error, and ends the run with it as
// the run does: the log ends with its text and is closed. Returns the
// outcome; a failed ending is expected.
RunOutcome expectRunFailure(ModelState& state, const std::function<void()>& fn);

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

// Whether Debian's python3 has python3-jsonschema.
bool jsonSchemaValidatorInstalled();
// What python3-jsonschema says of the JSON file against the schema of
// run.json (docs/run.schema.json): empty when it holds.
std::string runRecordSchemaProblems(const std::filesystem::path& file);

// The example study of the source tree, examples/basic.
std::filesystem::path exampleStudy();

// The options of a run of the library interface with demand.in1 and
// region.fil (the files of the example and of the test studies) into
// output, on threads threads (0: the default).
RunOptions runOptionsInto(const std::filesystem::path& output, int threads = 0);

// A copy of the example in directory to, with its rasters as GeoTIFFs in
// the reference system srs, made by GDAL's gdal_translate. The driving
// factor sc1gr0.fil is a link to a GeoTIFF kept elsewhere (gis/), as a
// modeller links the maps of a GIS project. A conversion that fails fails
// the test.
void copyExampleAsGeoTiffs(const std::filesystem::path& to, const std::string& srs = "EPSG:32631");

// A string that the JSON outputs must carry (a name of types.csv, a file
// name, a message), and what a reader of the JSON must read back: the same
// text, or, for bytes that are not UTF-8, the text with each bad sequence
// replaced by U+FFFD as Python's bytes.decode("utf-8", "replace") does.
struct AwkwardString {
    const char* name;
    std::string bytes;
    std::string readBack;
};
// Quotes, backslashes, control characters, NUL, non-ASCII UTF-8, U+2028,
// and bytes that are not UTF-8 (Latin-1, cut, overlong, surrogates, beyond
// U+10FFFF, lone continuation bytes).
const std::vector<AwkwardString>& awkwardStrings();
// Doubles whose decimal text is easily got wrong: fractions without a
// short decimal form, integral values, -0, the smallest subnormal, the
// largest double, and NaN and the infinities.
const std::vector<double>& awkwardDoubles();

// What Python's json module (an independent reader) reads from a JSON text:
// the file read as strict UTF-8, with NaN, Infinity and a key given twice
// in one object refused; what it read is written back by json.dumps in
// ASCII, keys in their order.
struct PythonJson {
    bool available = false; // python3 could be run
    bool valid = false;
    std::string dumped;  // when valid
    std::string message; // Python's complaint otherwise
};
PythonJson readJsonWithPython(const std::string& text);

// Python's decoding of each string as UTF-8 with replacement, as UTF-8;
// empty when python3 cannot be run.
std::vector<std::string> decodeWithPython(const std::vector<std::string>& bytes);

// Expects Python to read the JSON text as valid JSON, with the same values,
// keys in the same order, as nlohmann-json reads; nothing when python3
// cannot be run.
void expectPythonReadsTheSame(const std::string& text);

// Whether a number read back from JSON is the double written: the same bits
// (the sign of 0 included), or null for NaN and the infinities.
bool readsBackAs(const Json& read, double written);

// The keys of a JSON object in their order.
std::vector<std::string> keysOf(const Json& object);

} // namespace orvane::test
