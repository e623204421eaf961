/*
 * Shared test helpers: a private working directory for each test, small file and string checks,
 * and an observer that turns run events into text lines. Further helpers strip timings from logs
 * and run records so the outputs of two runs compare equal, and others run the built program or a
 * shell command. The last group checks JSON by round trips through Python. Every helper that
 * starts a process goes through runCommand, which merges stderr into the captured output. The
 * Python helpers return empty results when python3 cannot run, so tests using them end early on
 * machines without it.
 */
#include "support/TestSupport.h"

#include "io/FileWriting.h"
#include "model/Json.h"
#include "model/Log.h"
#include "run/RunLock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdio>
#include <fstream>
#include <regex>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

// Each instance creates a fresh directory under the system temp directory and makes it current.
// The name joins the process id with a process-wide atomic counter, so fixtures in one process and
// parallel test processes never collide. Each destructor restores the directory that was current
// at construction, so instances must end in reverse order of creation.
WorkingDirectory::WorkingDirectory()
{
    static std::atomic<int> counter{0};
    previous_ = fs::current_path();
    path_ = fs::temp_directory_path() /
            ("orvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears leftovers from an earlier process that had the same pid.
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
}

// Uses the error_code overloads so the destructor cannot throw. It leaves the directory before
// removing it, so the process does not stay inside a deleted directory.
WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

// Binary mode writes the bytes exactly as given, including \r\n and NUL, and replaces any existing
// file.
void writeFile(const fs::path& name, const std::string& content)
{
    std::ofstream out(name, std::ios::binary);
    out << content;
}

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Compares sizes first so that the offset text.size() - tail.size() cannot wrap around; an empty
// tail always matches.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool fileExists(const fs::path& name) { return fs::exists(name); }

namespace {
// Formats a year as "index of years (calendarYear)": index 1 of 3 years in 2001 gives "1 of 3
// (2001)". The event strings that tests match depend on this exact shape.
std::string yearOf(const YearOfRun& year)
{
    return std::to_string(year.index) + " of " + std::to_string(year.years) + " (" + std::to_string(year.calendarYear) +
           ")";
}
} // namespace

// Each callback appends one fixed-format line to events, so a test can compare the whole sequence
// or search it with recorded and count.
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
// Doubles go through a stream in its default format; the trailing remark appears only when
// onlyLargestDeviationAbove is set.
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
// The pause checkpoint only records "checkpoint" and returns at once.
void RecordingObserver::holdWhilePaused()
{
    events.push_back("checkpoint");
}

// Matches whole lines exactly, unlike count, which matches prefixes.
bool RecordingObserver::recorded(const std::string& event) const
{
    for (const std::string& e : events)
        if (e == event) return true;
    return false;
}

// rfind from position 0 only tests whether e starts with prefix; an empty prefix counts every
// event.
int RecordingObserver::count(const std::string& prefix) const
{
    int found = 0;
    for (const std::string& e : events)
        if (e.rfind(prefix, 0) == 0) ++found;
    return found;
}

// Sets only the demand and region file names, the same names StudyArea::write creates; every other
// field keeps its RunInputs default.
RunInputs studyInputs()
{
    RunInputs inputs;
    inputs.demandFile = "demand.in1";
    inputs.regionFile = "region.fil";
    return inputs;
}

// Returns the caught Error so the test can inspect it; exceptions of any other type pass through.
// If nothing is thrown, the test is marked failed but carries on with an unlogged Error holding
// the same message.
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

// Passes the caught Error to endWithError, as a real run does, and checks that the outcome is
// marked failed.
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

// Closes the log, then reads logFileName from the current directory.
std::string closeAndReadLog(ModelState& state)
{
    closeLog(state);
    return readFile(logFileName);
}

// Parses without exceptions (the false argument), and returns any text that is not a JSON object
// unchanged. It removes the top-level timings and each year's seconds. With acrossRuns it also
// drops the inputs that differ between runs of one study in other folders or with other thread
// counts. dump(1) reindents, so the results compare as text.
std::string runRecordWithoutTimings(const std::string& text, bool acrossRuns)
{
    Json record = Json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return text;
    record.erase("timings");
    if (acrossRuns && record.contains("inputs"))
        for (const char* key : {"study_folder", "output_folder", "threads"}) record["inputs"].erase(key);
    if (record.contains("years"))
        for (Json& year : record["years"]) year.erase("seconds");
    return record.dump(1);
}

std::string logWithoutTimes(const std::filesystem::path& file)
{
    // Rewrites a time stamp such as "at: 12:03:04.5 --" to "at: -", so two logs of the same run
    // compare equal.
    return std::regex_replace(readFile(file), std::regex(R"(at: [ 0-9:.]+ --)"), "at: -");
}

// Maps each file name in the folder to its content, skipping the run lock and normalizing the log
// and the run record, so two output folders compare with one equality. The walk does not descend
// into subfolders.
std::map<std::string, std::string> outputsOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == runLockFileName) continue;
        contents[name] = name == logFileName         ? logWithoutTimes(entry.path())
                         : name == runRecordFileName ? runRecordWithoutTimings(readFile(entry.path()), true)
                                                     : readFile(entry.path());
    }
    return contents;
}

// Collects the leading integer of each line in the given year's section that starts with digits
// followed directly by a tab. The line "12\t0.3" gives 12, while "12 x" and "\t5" give nothing.
// The section runs to the next year header or the end of the log, and a year with no header gives
// an empty list.
std::vector<int> iterationLinesOfYear(const std::string& log, int year)
{
    std::vector<int> numbers;
    const std::size_t header = log.find(format("\n______   year %d  ______\n", year));
    if (header == std::string::npos) return numbers;
    std::size_t end = log.find("\n______   year ", header + 1);
    if (end == std::string::npos) end = log.size();
    // Finds the newline that ends the header line and starts on the line after it; header + 1
    // skips the newline at the start of the header.
    std::size_t line = log.find('\n', header + 1) + 1;
    while (line < end) {
        std::size_t next = log.find('\n', line);
        // The last line of a section can end at end instead of at a newline.
        if (next == std::string::npos || next > end) next = end;
        std::size_t digits = line;
        while (digits < next && log[digits] >= '0' && log[digits] <= '9')
            ++digits;
        // The character after the digits must exist within the line and be a tab, so a line made
        // only of digits is not taken.
        if (digits > line && digits < next && log[digits] == '\t')
            numbers.push_back(std::stoi(log.substr(line, digits - line)));
        line = next + 1;
    }
    return numbers;
}

// Quotes the program path and each argument in single quotes for the shell and writes each
// embedded quote as '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s', so
// spaces and quotes reach the program unchanged.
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

// Appends 2>&1 so stderr is captured along with stdout. If the pipe cannot open, the result is a
// default-constructed ProcessResult; a process ended by a signal reports exitStatus -1.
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

namespace {

// Debian's python3 with python3-jsonschema; another python3 on PATH may
// lack it.
std::string debianPython() { return fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

} // namespace

// An exit status of 0 from importing the module means the validator can run.
bool jsonSchemaValidatorInstalled() { return runCommand(debianPython() + " -c 'import jsonschema'").exitStatus == 0; }

// First checks the schema in docs/run.schema.json against draft 2020-12, then prints each problem
// in the file as a message followed by its path. The result is empty when the file is valid and
// otherwise holds Python's output followed by a space.
std::string runRecordSchemaProblems(const std::filesystem::path& file)
{
    const std::filesystem::path schema = std::filesystem::path(ORVANE_SOURCE_DIR) / "docs" / "run.schema.json";
    const ProcessResult run = runCommand(
        debianPython() + " -c 'import json, sys, jsonschema\n"
                         "schema = json.load(open(sys.argv[1]))\n"
                         "jsonschema.Draft202012Validator.check_schema(schema)\n"
                         "errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))))\n"
                         "print(\"\\n\".join(e.message + \" at \" + \"/\".join(map(str, e.path)) for e in errors))\n"
                         "sys.exit(1 if errors else 0)' '" +
        schema.string() + "' '" + file.string() + "'");
    return run.exitStatus == 0 ? std::string() : run.output + " ";
}

bool gdalToolsPresent()
{
    // The chained && fails as soon as one of the three tools is not on PATH.
    return runCommand("command -v gdalinfo && command -v gdal_translate && command -v gdalsrsinfo").exitStatus == 0;
}

std::filesystem::path exampleStudy() { return std::filesystem::path(ORVANE_SOURCE_DIR) / "examples" / "basic"; }

// Uses the demand and region file names of the example study and of StudyArea; outputs go to the
// given folder.
RunOptions runOptionsInto(const std::filesystem::path& output, int threads)
{
    RunOptions options;
    options.demand = "demand.in1";
    options.region = "region.fil";
    options.output = output.string();
    options.threads = threads;
    return options;
}

// Copies the example study to `to` and converts each raster it reads into a GeoTIFF with the given
// SRS under the same name. The exception is sc1gr0.fil, which becomes gis/elevation.tif with a
// symbolic link of the old name pointing to it. ASSERT_EQ ends this function at the first failed
// conversion.
void copyExampleAsGeoTiffs(const std::filesystem::path& to, const std::string& srs)
{
    namespace fs = std::filesystem;
    const fs::path example = exampleStudy();
    // Every raster the example reads.
    std::vector<std::string> rasters = {"cov_all.0", "region.fil"};
    for (const auto& entry : fs::directory_iterator(example)) {
        const std::string name = entry.path().filename().string();
        // Adds the driving-factor rasters, whose names begin with sc1gr.
        if (name.rfind("sc1gr", 0) == 0) rasters.push_back(name);
    }
    fs::copy(example, to);
    fs::create_directories(to / "gis");
    for (const std::string& name : rasters) {
        const fs::path text = example / name;
        fs::path tiff = to / name;
        if (name == "sc1gr0.fil") {
            tiff = to / "gis" / "elevation.tif";
            // Removes the copied text file first, because create_symlink fails when the name
            // already exists.
            fs::remove(to / name);
            // The link target is relative, so it resolves inside `to` wherever that folder is.
            fs::create_symlink(fs::path("gis") / "elevation.tif", to / name);
        }
        const std::string command =
            "gdal_translate -q -of GTiff -a_srs " + srs + " '" + text.string() + "' '" + tiff.string() + "'";
        const ProcessResult result = runCommand(command);
        ASSERT_EQ(result.exitStatus, 0) << command << "\n" << result.output;
    }
}

// Each entry holds a label, the bytes to write and the text expected when reading back. Valid text
// comes back unchanged, and invalid UTF-8 comes back with the replacement characters shown.
const std::vector<AwkwardString>& awkwardStrings()
{
    const std::string replacement = "\xef\xbf\xbd"; // U+FFFD
    // Built once, on the first call. The "NUL inside" case passes its length explicitly, so the
    // string keeps the NUL and the bytes after it.
    static const std::vector<AwkwardString> strings = {
        {"empty", "", ""},
        {"plain", "Forest", "Forest"},
        {"quotes", "\"Crops, mixed\" and \"\"", "\"Crops, mixed\" and \"\""},
        {"backslashes", "C:\\maps\\cov_all.0 ends in \\", "C:\\maps\\cov_all.0 ends in \\"},
        {"a backslash before a quote", "\\\"", "\\\""},
        {"line ends and tabs", "one\ntwo\r\nthree\tfour", "one\ntwo\r\nthree\tfour"},
        {"backspace and form feed", "\b\f", "\b\f"},
        {"NUL inside", std::string("before\0after", 12), std::string("before\0after", 12)},
        {"other control characters and DEL", "\x01\x1b[0m\x1f\x7f", "\x01\x1b[0m\x1f\x7f"},
        {"UTF-8 of two, three and four bytes", "Pr\xc3\xa9s, \xe6\xa3\xae\xe6\x9e\x97, \xf0\x9f\x8c\xb2",
         "Pr\xc3\xa9s, \xe6\xa3\xae\xe6\x9e\x97, \xf0\x9f\x8c\xb2"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\xe2\x80\xa8" "b\xe2\x80\xa9"},
        {"a slash and markup", "</script><!--", "</script><!--"},
        {"Latin-1", "caf\xe9 \xe0 la cr\xe8me", "caf" + replacement + " " + replacement + " la cr" + replacement + "me"},
        {"bytes never in UTF-8", "\xff\xfe", replacement + replacement},
        {"a sequence cut at the end", "cut \xe6\xa3", "cut " + replacement},
        {"a sequence cut by a quote", "\xe6\"\xa3", replacement + "\"" + replacement},
        {"overlong", "\xc0\xaf", replacement + replacement},
        {"a surrogate", "\xed\xa0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"a lone continuation byte", "\x80x", replacement + "x"},
        {"a bad byte before a backslash and a control character", "\xe9\\\n", replacement + "\\\n"},
    };
    return strings;
}

// Values that are hard to print and read back exactly: fractions with no exact binary form, both
// zeros, subnormal and extreme magnitudes, large integers and the double just above 1.0. NaN and
// the two infinities are included too, and readsBackAs expects them back as null.
const std::vector<double>& awkwardDoubles()
{
    static const std::vector<double> values = {0.1,
                                               1.0 / 3.0,
                                               2.0 / 3.0,
                                               0.1 + 0.2,
                                               1.0,
                                               420.0,
                                               0.0,
                                               -0.0,
                                               -1.5e-300,
                                               std::numeric_limits<double>::denorm_min(),
                                               std::numeric_limits<double>::min(),
                                               std::numeric_limits<double>::max(),
                                               1e22,
                                               1e21,
                                               123456789.12345679,
                                               9007199254740993.0,
                                               std::nextafter(1.0, 2.0),
                                               std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity()};
    return values;
}

namespace {

// A directory of its own for the files handed to Python.
struct ScratchDirectory {
    std::filesystem::path path;
    // mkdtemp fills in the XXXXXX in place and creates the directory. If it fails, path stays
    // empty and the destructor removes nothing.
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-json-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

bool pythonAvailable()
{
    // Checked once per process and cached in a function-local static.
    static const bool available = runCommand("python3 -c pass").exitStatus == 0;
    return available;
}

// The script reads the file as strict UTF-8 and keeps line ends as written. It rejects objects
// with a repeated key and the NaN and Infinity constants. Any ValueError, which includes a UTF-8
// decoding error, makes it print a message and exit 3; otherwise it prints the value again as
// ASCII-only JSON.
const char* pythonReader = R"(import json, sys
def pairs(items):
    keys = [key for key, _ in items]
    if len(set(keys)) != len(keys):
        raise ValueError("a key given twice in " + repr(keys))
    return dict(items)
def constant(name):
    raise ValueError(name + " is not JSON")
try:
    with open(sys.argv[1], encoding="utf-8", errors="strict", newline="") as f:
        value = json.load(f, object_pairs_hook=pairs, parse_constant=constant)
except ValueError as e:
    print("not JSON:", e)
    sys.exit(3)
sys.stdout.write(json.dumps(value, ensure_ascii=True))
)";

// Decodes each hex argument as UTF-8 with replacement and prints the list as JSON; passing hex
// keeps any byte, NUL included, intact on the command line.
const char* pythonDecoder = R"(import json, sys
sys.stdout.write(json.dumps([bytes.fromhex(h).decode("utf-8", "replace") for h in sys.argv[1:]], ensure_ascii=True))
)";

} // namespace

// available stays false when python3 cannot run. Otherwise valid reports whether Python accepted
// the text, and Python's output goes to dumped when valid or to message when not. The scratch
// files are removed when scratch goes out of scope after the command.
PythonJson readJsonWithPython(const std::string& text)
{
    PythonJson result;
    if (!pythonAvailable()) return result;
    result.available = true;
    ScratchDirectory scratch;
    writeFile(scratch.path / "read.py", pythonReader);
    writeFile(scratch.path / "value.json", text);
    const ProcessResult run =
        runCommand("python3 '" + (scratch.path / "read.py").string() + "' '" + (scratch.path / "value.json").string() + "'");
    result.valid = run.exitStatus == 0;
    (result.valid ? result.dumped : result.message) = run.output;
    return result;
}

std::vector<std::string> decodeWithPython(const std::vector<std::string>& bytes)
{
    if (!pythonAvailable()) return {};
    ScratchDirectory scratch;
    writeFile(scratch.path / "decode.py", pythonDecoder);
    std::string command = "python3 '" + (scratch.path / "decode.py").string() + "'";
    for (const std::string& b : bytes) {
        std::string hex;
        // Each byte becomes two lowercase hex digits: a newline byte gives "0a".
        for (unsigned char c : b) hex += format("%02x", unsigned(c));
        command += " '" + hex + "'";
    }
    const ProcessResult run = runCommand(command);
    // A failed script yields a one-element list holding Python's output, so a comparison against
    // the expected strings shows that output.
    if (run.exitStatus != 0) return {run.output};
    return nlohmann::json::parse(run.output).get<std::vector<std::string>>();
}

void expectPythonReadsTheSame(const std::string& text)
{
    const PythonJson python = readJsonWithPython(text);
    if (!python.available) return;
    ASSERT_TRUE(python.valid) << python.message << "\n" << text;
    // Compares parsed values rather than text, so differences in spacing or escaping between the
    // two writers do not count.
    EXPECT_EQ(Json::parse(python.dumped), Json::parse(text)) << python.dumped << "\n" << text;
}

// Non-finite values must come back as JSON null. Finite values must be floats with identical bits,
// so 0.0 and -0.0 are told apart, and a value read back as an integer fails.
bool readsBackAs(const Json& read, double written)
{
    if (!std::isfinite(written)) return read.is_null();
    if (!read.is_number_float()) return false;
    const double value = read.get<double>();
    return std::memcmp(&value, &written, sizeof value) == 0;
}

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    // Keys are listed in the order the Json object iterates them.
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

} // namespace orvane::test
