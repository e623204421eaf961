// A run shared by the ranks of mpirun: its outputs are the bytes of the
// run of one process, whatever the number of ranks, and an error met on
// any rank ends every rank with the message one process gives.

#include "support/TestSupport.h"

#include "model/Json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace orvane::test {
namespace {

#ifdef ORVANE_MPIEXEC

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The ranks run as root in the test machines; OpenMPI's own library leaks
// under LeakSanitizer, which would fail every rank at its exit.
const std::string mpiEnvironment =
    "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=detect_leaks=0 OMPI_MCA_rmaps_base_oversubscribe=1";

// orvane-run on the study in folder, into output: by one process (ranks 0)
// or by ranks processes of mpirun.
ProcessResult runOn(int ranks, const fs::path& folder, const fs::path& output, const std::string& arguments)
{
    std::string command = quoted(ORVANE_RUN_PATH) + " -q --threads 1 -C " + quoted(folder.string()) + " --output " +
                          quoted(output.string()) + " " + arguments;
    if (ranks > 0)
        command = mpiEnvironment + " " + quoted(ORVANE_MPIEXEC) + " --oversubscribe -np " + std::to_string(ranks) +
                  " " + command;
    return runCommand(command);
}

// What a run leaves that may differ between runs of the same inputs: the
// record's timings and folders, and the time in the log.
std::map<std::string, std::string> outputs(const fs::path& folder)
{
    std::map<std::string, std::string> found = outputsOf(folder);
    // The report of a year without solution is named after the clock.
    std::map<std::string, std::string> kept;
    for (auto& [name, text] : found)
        kept[std::regex_match(name, std::regex(R"(error[ 0-9]{4}\.txt)")) ? "error report" : name] =
            std::regex_replace(text, std::regex(R"(error at: [ 0-9:]+)"), "error at: -");
    return kept;
}

struct Case {
    const char* name;
    // Changes the copy of the example the case runs on.
    std::function<void(const fs::path& study)> change;
    std::string arguments;
    int exitStatus;
    std::vector<int> ranks;
    // The probability maps of a run that prepared them put in every output
    // folder first, for a meta-model run.
    bool preparedMaps = false;
    // The study's rasters as GeoTIFFs (gdal_translate).
    bool geoTiffInputs = false;
};

void replaceInFile(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readFile(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

// Kernels of reach 24 with weights that differ from cell to cell, so that
// a neighbour taken from the wrong row changes the layer.
std::string wideKernels()
{
    std::string text = "0.30 0.00 0.10 0.20 0.40\n";
    for (int t = 0; t < 5; ++t) {
        const int size = t == 3 ? 7 : 24;
        text += std::to_string(size) + "\n";
        for (int i = -size; i <= size; ++i) {
            for (int j = -size; j <= size; ++j)
                text += std::to_string(((i + 31) * 7 + (j + 17) * (3 + t)) % 5) + (j == size ? "\n" : " ");
        }
    }
    return text;
}

// The value of cell (row, col) of a text grid with a six-line header, one
// value per line or per row: the token after the header.
void setCell(const fs::path& file, int row, int col, int cols, const std::string& value)
{
    std::string text = readFile(file);
    std::size_t pos = 0;
    for (int line = 0; line < 6; ++line) pos = text.find('\n', pos) + 1;
    const long target = long(row) * cols + col;
    for (long k = 0;; ++k) {
        pos = text.find_first_not_of(" \t\r\n", pos);
        const std::size_t end = text.find_first_of(" \t\r\n", pos);
        if (k == target) {
            text.replace(pos, end - pos, value);
            break;
        }
        pos = end;
    }
    writeFile(file, text);
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"the example: neighbourhood, drawn ages, a changing driver", [](const fs::path&) {}, "demand.in1 region.fil", 0,
         {1, 2, 3, 4}},
        {"kernels of reach 24, wider than the blocks",
         [](const fs::path& study) { writeFile(study / "neighmat.txt", wideKernels()); },
         "--set year.end=2013 demand.in1 region.fil", 0, {1, 2, 3, 4}},
        {"GeoTIFF inputs, read in windows", [](const fs::path&) {}, "--set year.end=2014 demand.in1 region.fil", 0,
         {2, 4}, false, true},
        {"ages drawn from a seed", [](const fs::path&) {}, "--set history.mode=2 --seed 97 demand.in1 region.fil", 0,
         {3}},
        {"influence maps every year", [](const fs::path&) {}, "--set neighbourhood.switch=3 demand.in1 region.fil", 0,
         {2}},
        {"probability maps prepared", [](const fs::path&) {}, "--set year.end=2011 --prepare-probability-maps demand.in1 region.fil", 0,
         {1, 3}},
        {"a year without solution",
         [](const fs::path& study) {
             replaceInFile(study / "demand.in1", "2287.0 591.0 1240.0 1453.0 433.0",
                           "2720.0 591.0 1240.0 1453.0 0.0");
         },
         "demand.in1 region.fil", 2, {1, 2, 3, 4}},
        {"a meta-model run on prepared maps", [](const fs::path&) {}, "--set year.end=2011 --meta-model demand.in1 region.fil", 0,
         {1, 2, 4}, true},
        {"GeoTIFF outputs", [](const fs::path&) {}, "--geotiff demand.in1 region.fil", 0, {3}},
        {"missing driver values found by the file check",
         [](const fs::path& study) {
             setCell(study / "sc1gr1.fil", 70, 12, 100, "-9999");
             setCell(study / "sc1gr0.fil", 70, 12, 100, "-9999");
             setCell(study / "sc1gr0.fil", 5, 40, 100, "-9999");
         },
         "--file-check demand.in1 region.fil", 1, {1, 4}},
        {"a bad value in the rows of one rank",
         [](const fs::path& study) { setCell(study / "sc1gr1.fil", 66, 3, 100, "1.5x"); }, "demand.in1 region.fil", 1,
         {1, 2, 4}},
        {"bad values in the rows of two ranks: the first is told",
         [](const fs::path& study) {
             setCell(study / "sc1gr1.fil", 66, 3, 100, "1.5x");
             setCell(study / "sc1gr1.fil", 30, 8, 100, "seven");
         },
         "demand.in1 region.fil", 1, {2, 4}},
        {"a land-use type that is not one, in one rank's rows",
         [](const fs::path& study) { setCell(study / "cov_all.0", 61, 50, 100, "7"); }, "demand.in1 region.fil", 1,
         {3}},
    };
    return all;
}

class SharedRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SharedRun, GivesTheBytesOfOneProcess)
{
    const Case& c = cases()[GetParam()];
    const fs::path root = fs::temp_directory_path() / ("orvane-shared-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(GetParam()));
    fs::remove_all(root);
    const fs::path study = root / "study";
    fs::create_directories(root);
    if (c.geoTiffInputs) {
        if (!gdalToolsPresent()) GTEST_SKIP() << "gdal_translate is not installed";
        copyExampleAsGeoTiffs(study);
    } else {
        fs::copy(exampleStudy(), study);
    }
    c.change(study);

    // The maps a meta-model run reads, from a run that prepared them.
    const auto putPreparedMaps = [&](const fs::path& output) {
        if (!c.preparedMaps) return;
        fs::create_directories(output);
        for (const auto& entry : fs::directory_iterator(root / "prepared"))
            if (entry.path().filename().string().rfind("prob1_", 0) == 0)
                fs::copy_file(entry.path(), output / entry.path().filename());
    };
    if (c.preparedMaps) {
        const ProcessResult prepared =
            runOn(0, study, root / "prepared", "--set year.end=2011 --prepare-probability-maps demand.in1 region.fil");
        ASSERT_EQ(prepared.exitStatus, 0) << prepared.output;
    }
    putPreparedMaps(root / "one");
    const ProcessResult one = runOn(0, study, root / "one", c.arguments);
    ASSERT_EQ(one.exitStatus, c.exitStatus) << one.output;
    const auto expected = outputs(root / "one");
    ASSERT_FALSE(expected.empty());
    for (const int ranks : c.ranks) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        const fs::path output = root / ("ranks" + std::to_string(ranks));
        putPreparedMaps(output);
        const ProcessResult shared = runOn(ranks, study, output, c.arguments);
        EXPECT_EQ(shared.exitStatus, c.exitStatus) << shared.output;
        // The words of one process on stderr, said once, by the first rank
        // (mpirun may add its own about the exit status).
        const auto said = [&](const ProcessResult& result, const fs::path& folder) {
            std::string text = result.output;
            for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;)
                text.replace(at, folder.string().size(), "OUT");
            return text;
        };
        const std::string words = said(one, root / "one");
        const std::string sharedWords = said(shared, output);
        EXPECT_NE(sharedWords.find(words), std::string::npos) << sharedWords << "\nexpected:\n" << words;
        if (!words.empty()) {
            EXPECT_EQ(sharedWords.find(words), sharedWords.rfind(words)) << sharedWords;
        }
        const auto got = outputs(output);
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& [name, text] : expected) {
            const auto found = got.find(name);
            ASSERT_NE(found, got.end()) << name << " missing";
            EXPECT_TRUE(found->second == text) << name << " differs";
        }
    }
    fs::remove_all(root);
}

// The check shared by ranks finds what one process finds, and lists the
// rows and the memory of every rank.
TEST(SharedCheck, ListsEveryRanksRowsAndMemory)
{
    const fs::path root = fs::temp_directory_path() / ("orvane-shared-check-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string arguments = "--check --json demand.in1 region.fil";
    const ProcessResult one = runOn(0, exampleStudy(), root / "one", arguments);
    ASSERT_EQ(one.exitStatus, 0) << one.output;
    const ProcessResult shared = runOn(3, exampleStudy(), root / "shared", arguments);
    ASSERT_EQ(shared.exitStatus, 0) << shared.output;
    Json alone = Json::parse(one.output.substr(one.output.find('{')));
    Json json = Json::parse(shared.output.substr(shared.output.find('{')));
    EXPECT_FALSE(alone.contains("ranks"));
    ASSERT_TRUE(json.contains("ranks")) << shared.output;
    const Json ranks = json["ranks"];
    ASSERT_EQ(ranks.size(), 3u);
    int next = 0;
    for (std::size_t k = 0; k < ranks.size(); ++k) {
        EXPECT_EQ(ranks[k]["rank"].get<int>(), int(k));
        EXPECT_EQ(ranks[k]["first_row"].get<int>(), next);
        EXPECT_GT(ranks[k]["rows"].get<int>(), 0);
        next += ranks[k]["rows"].get<int>();
        EXPECT_GT(ranks[k]["memory_needed"].get<double>(), 0.0);
        EXPECT_GT(ranks[k]["memory_available"].get<double>(), ranks[k]["memory_needed"].get<double>());
    }
    EXPECT_EQ(next, 80);
    json.erase("ranks");
    EXPECT_EQ(json.dump(1), alone.dump(1));
    fs::remove_all(root);
}

// run.json of a run shared by ranks tells their number, the reductions and
// the peak memory of each.
TEST(SharedRunRecord, TellsTheRanksInItsTimings)
{
    const fs::path root = fs::temp_directory_path() / ("orvane-shared-record-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const ProcessResult shared = runOn(2, exampleStudy(), root / "shared", "--set year.end=2012 demand.in1 region.fil");
    ASSERT_EQ(shared.exitStatus, 0) << shared.output;
    const Json record = Json::parse(readFile(root / "shared" / "run.json"));
    const Json& timings = record["timings"];
    EXPECT_EQ(timings["ranks"].get<int>(), 2);
    int passes = 0;
    for (const Json& year : record["years"]) passes += year["passes"].get<int>();
    EXPECT_GT(timings["reductions"].get<int>(), passes);
    EXPECT_GE(timings["reduction_seconds"].get<double>(), 0.0);
    ASSERT_EQ(timings["peak_memory"].size(), 2u);
    for (const Json& bytes : timings["peak_memory"]) EXPECT_GT(bytes.get<double>(), 1e6);
    if (jsonSchemaValidatorInstalled()) {
        EXPECT_EQ(runRecordSchemaProblems(root / "shared" / "run.json"), "");
    }
    fs::remove_all(root);
}

TEST(SharedRunOfGeoTiffs, GivesTheMapsOfTheTextGrids)
{
    if (!gdalToolsPresent()) GTEST_SKIP() << "gdal_translate is not installed";
    const fs::path root = fs::temp_directory_path() / ("orvane-shared-tiff-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    copyExampleAsGeoTiffs(root / "tiffs");
    const std::string arguments = "--set year.end=2014 demand.in1 region.fil";
    ASSERT_EQ(runOn(0, exampleStudy(), root / "text", arguments).exitStatus, 0);
    const ProcessResult shared = runOn(3, root / "tiffs", root / "shared", arguments);
    ASSERT_EQ(shared.exitStatus, 0) << shared.output;
    int maps = 0;
    for (const auto& entry : fs::directory_iterator(root / "text")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("cov_all.", 0) != 0 && name.rfind("age.", 0) != 0) continue;
        ++maps;
        EXPECT_TRUE(readFile(entry.path()) == readFile(root / "shared" / name)) << name << " differs";
    }
    EXPECT_EQ(maps, 2 * 4 + 1); // cov_all.1 to .4, age.0 to .4
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedRun, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = cases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

#else

TEST(SharedRun, NeedsABuildWithMpi) { GTEST_SKIP() << "built without MPI"; }

#endif

} // namespace
} // namespace orvane::test
