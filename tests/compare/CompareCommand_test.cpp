#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::fileExists;
using test::readFile;
using test::runCommand;
using test::writeFile;

test::ProcessResult runCompare(const std::string& arguments)
{
    return runCommand(std::string(ORVANE_COMPARE_PATH) + " " + arguments);
}

std::string header(int rows, int cols, double xll = 1000.0)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "ncols %d\nnrows %d\nxllcorner %f\nyllcorner 2000.0\ncellsize 10.0\nNODATA_value -9999\n", cols,
                  rows, xll);
    return text;
}

// The 4 x 4 maps of the hand-worked two-map case of Comparison_test.cpp,
// as text grids with a header, outside any study.
const char* drawnReference = "0 0 1 1\n0 0 1 1\n2 2 2 1\n2 2 0 0\n";
const char* drawnSimulated = "0 0 1 1\n0 1 1 1\n2 2 1 1\n2 0 0 2\n";
const char* drawnInitial = "0 0 1 1\n0 0 1 1\n2 2 2 2\n2 2 0 0\n";

void writeDrawnMaps()
{
    writeFile("ref.asc", header(4, 4) + drawnReference);
    writeFile("sim.asc", header(4, 4) + drawnSimulated);
    writeFile("init.asc", header(4, 4) + drawnInitial);
}

std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The cell values of a text grid after its six header lines.
std::vector<int> gridValues(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(in, line);
    std::vector<int> values;
    int value = 0;
    while (in >> value) values.push_back(value);
    return values;
}

// The command on the drawn maps with four types, of which type 3 appears in
// neither map, named by types.csv: the JSON holds the figures worked out by
// hand in Comparison_test.cpp, null for 0/0 and a key for every type.
TEST(CompareCommand, WritesTheFiguresOfTheDrawnCase)
{
    test::WorkingDirectory directory;
    writeDrawnMaps();
    writeFile("types.csv", "code,name,colour\n0,Forest,#1b7837\n1,\"Crops, mixed\",#fee08b\n");
    const auto run = runCompare("--types 4 --initial init.asc --resolutions 1,2 --json c.json --csv c.csv "
                                "--map outcome.asc ref.asc sim.asc");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string text = readFile("c.json");
    test::expectPythonReadsTheSame(text);
    Json json;
    ASSERT_NO_THROW(json = Json::parse(text)) << text;
    // The keys in the order of docs/files.md.
    EXPECT_EQ(test::keysOf(json),
              (std::vector<std::string>{"reference", "simulated", "initial", "types", "cells", "agreement", "kappa",
                                        "kappa_location", "kappa_histo", "quantity_disagreement",
                                        "allocation_disagreement", "exchange", "shift", "confusion", "per_type",
                                        "hits", "misses", "wrong_hits", "false_alarms", "correct_rejections",
                                        "figure_of_merit", "null_agreement", "transitions", "resolutions"}))
        << text;
    EXPECT_EQ(json["reference"], "ref.asc");
    EXPECT_EQ(json["simulated"], "sim.asc");
    EXPECT_EQ(json["initial"], "init.asc");
    EXPECT_EQ(json["types"], 4);
    // As in the two-map case, with 16 cells: Po 12/16, kappa 107/171,
    // Klocation 107/139, Khisto 139/171, Q = A = 2/16, exchange 2/16.
    EXPECT_EQ(json["cells"], 16);
    const std::vector<std::pair<const char*, double>> figures = {
        {"agreement", 0.75},
        {"kappa", 107.0 / 171.0},
        {"kappa_location", 107.0 / 139.0},
        {"kappa_histo", 139.0 / 171.0},
        {"quantity_disagreement", 0.125},
        {"allocation_disagreement", 0.125},
        {"exchange", 0.125},
        {"shift", 0.0},
        // The initial map differs from the reference in (2,3) only: 15/16
        // cells agree with no change.
        {"figure_of_merit", 0.2},
        {"null_agreement", 15.0 / 16.0},
    };
    for (const auto& [key, value] : figures)
        EXPECT_TRUE(test::readsBackAs(json[key], value)) << key << ": " << json[key] << ", not " << number(value);
    EXPECT_EQ(json["confusion"], Json::parse("[[4, 1, 1, 0], [0, 5, 0, 0], [1, 1, 3, 0], [0, 0, 0, 0]]"));
    EXPECT_EQ(test::keysOf(json["per_type"]), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(json["per_type"]["0"]["name"], "Forest");
    EXPECT_EQ(json["per_type"]["1"]["name"], "Crops, mixed");
    EXPECT_TRUE(test::readsBackAs(json["per_type"]["0"]["producers_accuracy"], 4.0 / 6.0)) << json["per_type"]["0"];
    EXPECT_TRUE(test::readsBackAs(json["per_type"]["1"]["users_accuracy"], 5.0 / 7.0)) << json["per_type"]["1"];
    // Type 3 is in neither map: both accuracies are 0/0.
    EXPECT_EQ(json["per_type"]["3"],
              Json::parse("{\"name\": \"type 3\", \"reference_share\": 0.0, \"simulated_share\": 0.0, "
                          "\"quantity\": 0.0, \"allocation\": 0.0, \"producers_accuracy\": null, "
                          "\"users_accuracy\": null}"));
    EXPECT_EQ(test::keysOf(json["per_type"]["3"]), test::keysOf(json["per_type"]["0"]));
    // The simulation shows five changes (initial, reference, simulated):
    // (1,1) (0,0,1), (2,2) (2,2,1), (3,1) (2,2,0), (3,3) (0,0,2) false
    // alarms, and (2,3) (2,1,1) a hit; the other 11 cells are correct
    // rejections.
    EXPECT_EQ(json["hits"], 1);
    EXPECT_EQ(json["misses"], 0);
    EXPECT_EQ(json["wrong_hits"], 0);
    EXPECT_EQ(json["false_alarms"], 4);
    EXPECT_EQ(json["correct_rejections"], 11);
    ASSERT_EQ(json["resolutions"].size(), 2u) << text;
    EXPECT_EQ(json["resolutions"][0]["factor"], 1);
    EXPECT_TRUE(test::readsBackAs(json["resolutions"][0]["agreement"], 0.75)) << json["resolutions"][0];

    const std::string csv = readFile("c.csv");
    EXPECT_TRUE(contains(csv, "code,name,reference_share,simulated_share,quantity,allocation,producers_accuracy,"
                              "users_accuracy\n0,Forest,0.375,0.3125,0.0625,0.125,"))
        << csv;
    EXPECT_TRUE(contains(csv, "\n1,\"Crops, mixed\",0.3125,0.4375,0.125,0,1,")) << csv;
    EXPECT_TRUE(contains(csv, "\n3,type 3,0,0,0,0,,\n")) << csv;

    // Outcomes: the hit at (2,3), the false alarms at (1,1), (2,2), (3,1)
    // and (3,3).
    const std::vector<int> outcome = {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 1, 0, 4, 0, 4};
    EXPECT_EQ(gridValues(readFile("outcome.asc")), outcome);
    EXPECT_TRUE(contains(readFile("outcome.asc"), "ncols    4\nnrows    4\n"));

    // The table names the types and says n/a for 0/0.
    EXPECT_TRUE(contains(run.output, "0 Forest")) << run.output;
    EXPECT_TRUE(contains(run.output, "3 type 3")) << run.output;
    EXPECT_TRUE(contains(run.output, "n/a")) << run.output;
    EXPECT_TRUE(contains(run.output, "cells compared: 16")) << run.output;
}

TEST(CompareCommand, MapAsGeoTiffAndPicture)
{
    test::WorkingDirectory directory;
    writeDrawnMaps();
    const auto run = runCompare("-q --types 3 --initial init.asc --map outcome.tif --picture outcome.png ref.asc sim.asc");
    if (run.exitStatus == 64 && contains(run.output, "no QtGui")) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(readFile("outcome.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(readFile("outcome.tif").substr(0, 2), "II");
    // The GeoTIFF read back as the reference map of another comparison
    // holds the same outcomes as the text grid.
    ASSERT_EQ(runCompare("-q --types 3 --initial init.asc --map outcome.asc ref.asc sim.asc").exitStatus, 0);
    const auto again = runCompare("-q --types 5 --json back.json outcome.tif outcome.asc");
    ASSERT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_TRUE(test::readsBackAs(Json::parse(readFile("back.json"))["agreement"], 1.0)) << readFile("back.json");
    EXPECT_FALSE(fileExists("outcome.tif.aux.xml"));
}

// Every way a comparison can be refused: the exit status and the words of
// the message.
TEST(CompareCommand, RefusalsAsATable)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string arguments;
        int status;
        std::vector<std::string> message;
    };
    const std::string ref = header(2, 3) + "0 1 1\n1 0 0\n";
    const Case cases[] = {
        {"no maps", {}, "", 64, {"a reference map and a simulated map are needed", "usage:"}},
        {"one map", {{"a", ref}}, "a", 64, {"a reference map and a simulated map are needed"}},
        {"three maps", {{"a", ref}}, "a a a", 64, {"too many arguments"}},
        {"unknown option", {{"a", ref}}, "--kappa a a", 64, {"unknown option --kappa"}},
        {"types zero", {{"a", ref}}, "--types 0 a a", 64, {"--types needs a number"}},
        {"types beyond the model", {{"a", ref}}, "--types 11 a a", 64, {"--types needs a number"}},
        {"factor zero", {{"a", ref}}, "--types 2 --resolutions 1,0 a a", 64, {"--resolutions needs factors"}},
        {"factor list with a gap", {{"a", ref}}, "--types 2 --resolutions 1,,2 a a", 64, {"--resolutions"}},
        {"map without initial", {{"a", ref}}, "--types 2 --map m a a", 64, {"--map needs --initial"}},
        {"fixed cells without region", {{"a", ref}}, "--types 2 --exclude-fixed a a", 64, {"--exclude-fixed needs --region"}},
        {"option without value", {{"a", ref}}, "a a --json", 64, {"--json needs a file"}},
        {"no types outside a study", {{"a", ref}}, "a a", 1, {"--types gives the number of land-use types"}},
        {"missing map", {{"a", ref}}, "--types 2 a b", 1, {"no file b"}},
        {"other rows", {{"a", ref}, {"b", header(3, 3) + "0 1 1\n1 0 0\n0 0 0\n"}}, "--types 2 a b", 1,
         {"file b has 3 rows and 3 columns, the reference map a has 2 rows and 3 columns"}},
        {"other origin", {{"a", ref}, {"b", header(2, 3, 1005.0) + "0 1 1\n1 0 0\n"}}, "--types 2 a b", 1,
         {"file b", "x of the lower-left corner", "the reference map a"}},
        {"reference map of cell size 0",
         {{"a", "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 0\nNODATA_value -9999\n0 1 1\n1 0 0\n"},
          {"b", ref}},
         "--types 2 a b", 1, {"file a, line 5: grid header cellsize: a cell size above 0 expected, found \"0\""}},
        {"not a type", {{"a", ref}, {"b", header(2, 3) + "0 1 1\n1 0 7\n"}}, "--types 2 a b", 1,
         {"file b, row 1, column 2", "7 is not a land-use type"}},
        {"not an integer", {{"a", ref}, {"b", header(2, 3) + "0 1 1\n1 0 0.5\n"}}, "--types 2 a b", 1,
         {"file b", "row 1, column 2"}},
        {"no cell in common", {{"a", ref}, {"b", header(2, 3) + "-9999 -9999 -9999\n-9999 -9999 -9999\n"}},
         "--types 2 a b", 1, {"no cell to compare"}},
        {"no cell in the study area", {{"a", ref}, {"r", header(2, 3) + "-9999 -9999 -9999\n-9998 -9998 -9998\n"}},
         "--types 2 --region r --exclude-fixed a a", 1, {"no cell to compare", "allocated cells"}},
        {"no header outside a study", {{"a", "0 1 1\n1 0 0\n"}}, "--types 2 a a", 1, {"file a", "grid header"}},
        {"map of another size in a study",
         {{"main.1", "2 1 1 1\n2 3\n0.01 1000 2000\n0 1\n0.5 0.5\n0 0.5 1\n2000 2001\n0\n1 0\n0\n0\n0\n0.05\n"},
          {"a", ref},
          {"b", header(3, 3) + "0 1 1\n1 0 0\n0 0 0\n"}},
         "a b", 1, {"file b", "nrows 3", "main.1 gives 2 rows"}},
        {"types other than the study's",
         {{"main.1", "2 1 1 1\n2 3\n0.01 1000 2000\n0 1\n0.5 0.5\n0 0.5 1\n2000 2001\n0\n1 0\n0\n0\n0\n0.05\n"},
          {"a", ref}},
         "--types 3 a a", 1, {"--types 3", "main.1 gives 2"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::WorkingDirectory directory;
        for (const auto& [name, content] : k.files) writeFile(name, content);
        const auto run = runCompare(k.arguments);
        EXPECT_EQ(run.exitStatus, k.status) << run.output;
        for (const std::string& part : k.message) EXPECT_TRUE(contains(run.output, part)) << part << "\n" << run.output;
        // Nothing is written when the comparison is refused.
        EXPECT_FALSE(fileExists("m"));
    }
}

// Every file under the working directory and its content.
std::map<std::string, std::string> directoryContents()
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file()) contents[entry.path().string()] = readFile(entry.path().string());
    return contents;
}

// An output that names a map compared, an input of the study or the file
// of another output is a wrong command line, by the file's identity: no
// file is written or changed.
TEST(CompareCommand, OutputsNeverReplaceInputs)
{
    struct Case {
        const char* name;
        bool inStudy;
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"the reference map", false, "--types 3 --json ref.asc ref.asc sim.asc", "--json ref.asc names an input, ref.asc"},
        {"the simulated map spelt another way", false, "--types 3 --csv ./sim.asc ref.asc sim.asc",
         "--csv ./sim.asc names an input, sim.asc"},
        {"the initial map", false, "--types 3 --initial init.asc --map init.asc ref.asc sim.asc",
         "--map init.asc names an input, init.asc"},
        {"the region map", false, "--types 3 --region zones.asc --initial init.asc --map zones.asc ref.asc sim.asc",
         "--map zones.asc names an input, zones.asc"},
        {"a hard link to the reference map", false, "--types 3 --json linked.asc ref.asc sim.asc",
         "--json linked.asc names an input, ref.asc"},
        {"the .prj beside a map compared", false, "--types 3 --csv sim.prj ref.asc sim.asc",
         "--csv sim.prj names an input, sim.prj"},
        {"the names of the types", false, "--types 3 --csv types.csv ref.asc sim.asc",
         "--csv types.csv names an input, types.csv"},
        {"the conversion matrix of the study", true, "--json allow.txt ref.asc sim.asc",
         "--json allow.txt names an input, allow.txt"},
        {"main.1", true, "--csv main.1 ref.asc sim.asc", "--csv main.1 names an input, main.1"},
        {"a driver of the study", true, "--json sc1gr0.fil ref.asc sim.asc",
         "--json sc1gr0.fil names an input, sc1gr0.fil"},
        {"two outputs in one file", false, "--types 3 --json out --csv ./out ref.asc sim.asc",
         "--csv ./out names the file of --json out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        writeDrawnMaps();
        writeFile("zones.asc", header(4, 4) + "0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n");
        writeFile("types.csv", "0,Forest,#1b7837\n");
        for (const char* prj : {"ref.prj", "sim.prj"})
            writeFile(prj, "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                           "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]\n");
        fs::create_hard_link("ref.asc", "linked.asc");
        if (c.inStudy) {
            writeFile("main.1", "3 1 1 1\n4 4\n0.01 1000 2000\n0 1 2\n0.5 0.5 0.5\n0 0.5 1\n2000 2001\n0\n1 0\n0\n0\n0\n0.05\n");
            writeFile("allow.txt", "1 1 1\n1 1 1\n1 1 1\n");
            writeFile("sc1gr0.fil", header(4, 4) + "1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n");
        }
        const auto before = directoryContents();
        const auto run = runCompare("-q " + c.arguments);
        EXPECT_EQ(run.exitStatus, 64) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        EXPECT_TRUE(directoryContents() == before) << "a file was written or changed";
    }
}

// An output over an existing file that is no input replaces it whole.
TEST(CompareCommand, OutputsReplaceOtherFiles)
{
    test::WorkingDirectory directory;
    writeDrawnMaps();
    writeFile("c.json", "old");
    writeFile("c.csv", "old");
    const auto run = runCompare("-q --types 3 --json c.json --csv c.csv ref.asc sim.asc");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(readFile("c.json").rfind("{", 0), 0u) << readFile("c.json");
    EXPECT_TRUE(contains(readFile("c.csv"), "\n2,type 2,")) << readFile("c.csv");
}

// Maps of 1500 rows, past the 1440 of the grid limits, in a study and
// outside one: refused as ever without --large-grids, compared with it.
TEST(CompareCommand, LargeGridsOnlyWhenAskedFor)
{
    const int rows = 1500;
    std::string reference, simulated;
    for (int r = 0; r < rows; ++r) {
        reference += r % 3 ? "0 1\n" : "1 1\n";
        simulated += r % 5 ? "0 1\n" : "1 0\n";
    }
    struct Case {
        const char* name;
        bool inStudy;
        const char* refusal;
    };
    for (const Case c : {Case{"in a study", true, "1500 rows, at most 1440"},
                         Case{"outside a study", false, "a grid of 1500 rows and 2 columns, where the model takes at most"}}) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        if (c.inStudy) {
            writeFile("main.1", "2 1 1 1\n" + std::to_string(rows) +
                                    " 2\n1.0 0 0\n0 1\n0.5 0.5\n0 0.5 1\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n");
            writeFile("ref", reference);
            writeFile("sim", simulated);
        } else {
            writeFile("ref", header(rows, 2) + reference);
            writeFile("sim", header(rows, 2) + simulated);
        }
        const std::string types = c.inStudy ? "" : "--types 2 ";
        const auto refused = runCompare("-q " + types + "--json c.json ref sim");
        EXPECT_EQ(refused.exitStatus, 1) << refused.output;
        EXPECT_TRUE(contains(refused.output, c.refusal)) << refused.output;
        EXPECT_FALSE(fileExists("c.json"));
        const auto taken = runCompare("-q --large-grids " + types + "--json c.json ref sim");
        ASSERT_EQ(taken.exitStatus, 0) << taken.output;
        EXPECT_EQ(Json::parse(readFile("c.json"))["cells"], 3000) << readFile("c.json");
    }
}

// A grid the memory cannot hold is refused before a grid is allocated, as
// orvane-run refuses it, whether main.1 or the reference map gives it.
TEST(CompareCommand, GridsBeyondTheMemoryAreRefusedAtOnce)
{
    for (bool inStudy : {true, false}) {
        SCOPED_TRACE(inStudy ? "in a study" : "outside a study");
        test::WorkingDirectory directory;
        if (inStudy)
            writeFile("main.1", "2 1 1 1\n2000000 2000000\n1.0 0 0\n0 1\n0.5 0.5\n0 0.5 1\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n");
        writeFile("ref", header(2000000, 2000000) + "0 1\n");
        const auto refused = runCompare(std::string("-q --large-grids ") + (inStudy ? "" : "--types 2 ") + "ref ref");
        EXPECT_EQ(refused.exitStatus, 1) << refused.output;
        EXPECT_TRUE(contains(refused.output, "this study needs ")) << refused.output;
        EXPECT_TRUE(contains(refused.output, " GiB are available (grids of 2000000 x 2000000 cells")) << refused.output;
    }
}

TEST(CompareCommand, HelpAndVersion)
{
    const auto help = runCompare("--help");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(contains(help.output, "usage: orvane-compare [options] REFERENCE SIMULATED"));
    EXPECT_TRUE(contains(help.output, "--resolutions LIST"));
    const auto version = runCompare("--version");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(contains(version.output, "orvane-compare "));
}

// A file that cannot be put in place (here a directory stands under its
// name) ends the command with status 1, naming it; what stood there is left
// as it was, and no temporary file stays behind.
TEST(CompareCommand, OutputsCompleteOrNotAtAll)
{
    test::WorkingDirectory directory;
    writeDrawnMaps();
    fs::create_directory("c.json");
    writeFile("c.json/kept", "old");
    const auto run = runCompare("-q --types 3 --json c.json --csv c.csv ref.asc sim.asc");
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "cannot write c.json")) << run.output;
    EXPECT_TRUE(fs::is_directory("c.json"));
    EXPECT_EQ(readFile("c.json/kept"), "old");
    EXPECT_FALSE(fileExists("c.json.orvane-tmp"));
    // The other file is written whole.
    EXPECT_TRUE(contains(readFile("c.csv"), "\n2,type 2,"));
}

// In the bundled example: the observed map of year 5 against the initial
// map, through -C and the study's main.1, with its region map.
TEST(CompareCommand, RunsInTheExampleStudy)
{
    test::WorkingDirectory directory;
    const fs::path example = fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic";
    const auto all = runCompare("-q -C " + example.string() + " observed.5 cov_all.0");
    ASSERT_EQ(all.exitStatus, 0) << all.output;
    const auto study = runCompare("-q -C " + example.string() + " --region region.fil observed.5 cov_all.0");
    ASSERT_EQ(study.exitStatus, 0) << study.output;
    const auto allocated =
        runCompare("-q -C " + example.string() + " --region region.fil --exclude-fixed observed.5 cov_all.0");
    ASSERT_EQ(allocated.exitStatus, 0) << allocated.output;
    auto cells = [](const std::string& output) {
        const std::size_t at = output.find("cells compared: ");
        return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 16);
    };
    // Every cell of the study area holds a type in both maps; the fixed
    // cells of the reserve are some of them.
    EXPECT_EQ(cells(all.output), cells(study.output));
    EXPECT_GT(cells(study.output), cells(allocated.output));
    EXPECT_GT(cells(allocated.output), 0);
}

// GRASS's r.kappa on the same two maps of the example: the same confusion
// matrix (r.kappa puts the reference in the columns), overall agreement
// and kappa.
TEST(CompareCommand, AgreesWithGrassRKappa)
{
    if (runCommand("command -v grass").exitStatus != 0) GTEST_SKIP() << "GRASS (grass-core) is not installed";
    test::WorkingDirectory directory;
    const fs::path example = fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic";
    fs::copy_file(example / "observed.5", "observed.asc");
    fs::copy_file(example / "cov_all.0", "initial.asc");
    const auto ours = runCompare("-q --types 5 --json ours.json observed.asc initial.asc");
    ASSERT_EQ(ours.exitStatus, 0) << ours.output;
    const auto grass = runCommand(
        "grass --tmp-location XY --exec sh -c 'r.in.gdal -o input=observed.asc output=observed --quiet && "
        "r.in.gdal -o input=initial.asc output=initial --quiet && g.region raster=observed && "
        "r.kappa classification=initial reference=observed output=kappa.txt --quiet'");
    ASSERT_EQ(grass.exitStatus, 0) << grass.output;
    const std::string report = readFile("kappa.txt");

    // The first panel of the error matrix: a line per class of the
    // classification, its last six fields the class and its cells in the
    // five reference classes.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line) && !contains(line, "cat#")) {}
    long long grassMatrix[5][5] = {};
    for (int row = 0; row < 5; ++row) {
        ASSERT_TRUE(std::getline(lines, line)) << report;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        ASSERT_GE(words.size(), 6u) << line;
        const std::size_t first = words.size() - 6;
        ASSERT_EQ(std::stoi(words[first]), row) << line;
        for (int col = 0; col < 5; ++col) grassMatrix[row][col] = std::stoll(words[first + 1 + std::size_t(col)]);
    }
    const Json json = Json::parse(readFile("ours.json"));
    for (int r = 0; r < 5; ++r) {
        Json expectedRow = Json::array();
        for (int s = 0; s < 5; ++s) expectedRow.push_back(grassMatrix[s][r]);
        EXPECT_EQ(json["confusion"][std::size_t(r)], expectedRow) << "reference type " << r << "\n" << json.dump();
    }

    auto afterLabel = [&](const std::string& label, int skip) {
        const std::size_t at = report.find(label);
        EXPECT_NE(at, std::string::npos) << label << "\n" << report;
        std::istringstream after(report.substr(at == std::string::npos ? 0 : at));
        std::string word;
        // Skip the heading words, then take the number.
        for (int i = 0; i < skip; ++i) after >> word;
        double value = NAN;
        after >> value;
        return value;
    };
    auto jsonNumber = [&](const std::string& key) { return json.value(key, Json(NAN)).get<double>(); };
    // "Kappa\t\tKappa Variance\n0.784452 ...": printed with six decimals.
    const double grassKappa = afterLabel("Kappa\t\tKappa Variance", 3);
    EXPECT_NEAR(jsonNumber("kappa"), grassKappa, 5e-7);
    // "Obs Correct  Total Obs  % Observed Correct\n5032 6004 83.810793".
    const double correct = afterLabel("Obs Correct", 7);
    const double total = afterLabel("Obs Correct", 8);
    const double percent = afterLabel("Obs Correct", 9);
    EXPECT_EQ(jsonNumber("cells"), total);
    EXPECT_DOUBLE_EQ(jsonNumber("agreement"), correct / total);
    EXPECT_NEAR(jsonNumber("agreement") * 100.0, percent, 5e-7);
    std::printf("r.kappa: kappa %.6f, %.0f of %.0f cells agree; orvane-compare: kappa %.9f\n", grassKappa, correct,
                total, jsonNumber("kappa"));
}

// -C names the folder of the maps: they are read there and the outputs of
// the command line written there, the same files as from inside it, while
// the working directory of the process is left alone.
TEST(CompareCommand, FolderOfMinusC)
{
    test::WorkingDirectory dir;
    fs::create_directory("maps");
    fs::current_path("maps");
    writeDrawnMaps();
    const std::string arguments = "-q --types 3 --initial init.asc --json out.json --csv out.csv ref.asc sim.asc";
    ASSERT_EQ(runCompare(arguments).exitStatus, 0);
    fs::rename("out.json", "inside.json");
    fs::rename("out.csv", "inside.csv");
    fs::current_path("..");
    const auto compared = runCompare("-C maps " + arguments);
    ASSERT_EQ(compared.exitStatus, 0) << compared.output;
    EXPECT_FALSE(fileExists("out.json"));
    EXPECT_EQ(readFile("maps/out.json"), readFile("maps/inside.json"));
    EXPECT_EQ(readFile("maps/out.csv"), readFile("maps/inside.csv"));
    const auto refused = runCompare("-C maps -q --types 3 --json ref.asc ref.asc sim.asc");
    EXPECT_EQ(refused.exitStatus, 64) << refused.output;
    EXPECT_TRUE(contains(refused.output, "--json maps/ref.asc names an input")) << refused.output;
}

} // namespace
} // namespace orvane
