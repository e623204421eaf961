/*
 * Tests run the orvane-fit executable as a child process on a drawn study (support/DrawnStudy.h)
 * or on a copy of examples/basic. They then read back what it wrote: regression files, the sample
 * CSV, the JSON and the report. Where python3 has statsmodels, compare_statsmodels.py refits the
 * written sample and checks the figures; when it exits 77, the test is skipped with the script's
 * output. Most tests work in a fresh test::WorkingDirectory and pass relative names, so every file
 * lands there. Exit status 0 means success, 1 is a fault of the study's files or the fit, and 64
 * is a wrong command line.
 */
#include "fit/Fitting.h"
#include "fit/Output.h"
#include "fit/Study.h"
#include "support/DrawnStudy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

test::ProcessResult runFit(const std::string& arguments)
{
    // ORVANE_FIT_PATH is the path of the built executable. The arguments follow it in one command
    // string.
    return runCommand(std::string(ORVANE_FIT_PATH) + " " + arguments);
}

// Debian's python3 with python3-statsmodels; another python3 on PATH may
// lack it.
std::string python()
{
    // The system python3 is used when present; otherwise the one found on PATH.
    return fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The entry of a type in the "types" of a fit's JSON; null when none.
Json typeEntry(const Json& fit, int type)
{
    // Returns the first entry whose "type" equals the one asked for. When there is none, the
    // failure is recorded and null is returned, so callers check is_object() before reading the
    // entry.
    for (const Json& entry : fit["types"])
        if (entry["type"] == type) return entry;
    ADD_FAILURE() << "no entry of type " << type << " in " << fit.dump(2);
    return nullptr;
}

test::ProcessResult compareWithStatsmodels(const std::string& sample, const std::string& json)
{
    // The script gets the sample CSV and the fit's JSON, in that order. Every caller treats exit
    // 77 as a reason to skip.
    return runCommand(python() + " " + ORVANE_SOURCE_DIR + "/tests/fit/compare_statsmodels.py " + sample + " " +
                      json);
}

// A drawn study area of 30 x 40 cells (support/DrawnStudy.h).
test::DrawnStudy drawnStudy()
{
    // With its fixed seed, every call draws the same study. The BadInput cases rely on this: a map
    // they rewrite from a new drawnStudy() matches the one already written, apart from the size
    // they change.
    return test::DrawnStudy({.rows = 30, .cols = 40, .seed = 2024, .outsideAfterRow = 25, .outsideBeforeColumn = 5,
                             .driver0Noise = 0.4, .driver1Rise = 5.0, .driver2Levels = 10, .missingEvery = 37,
                             .missingAt = 11, .type1Constant = -1.0, .type1Driver0 = 2.0, .type1Driver1 = 0.5,
                             .type2Constant = -1.5, .type2Driver2 = 0.3});
}

void copyExample()
{
    // Copies the example study into the working directory, overwriting files of the same name.
    fs::copy(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic", fs::current_path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(FitCommand, MatchesStatsmodelsOnADrawnStudy)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    study.write();
    // 700 cells are drawn with seed 5. The sample object of the JSON must hold exactly the four
    // keys below, in that order.
    const auto fit = runFit("--select all --sample 700 --seed 5 --sample-out sample.csv --json fit.json");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    const std::string text = readFile("fit.json");
    test::expectPythonReadsTheSame(text);
    const Json json = Json::parse(text);
    const Json& sample = json["sample"];
    EXPECT_EQ(test::keysOf(sample), (std::vector<std::string>{"cells", "seed", "changeable_cells", "missing_cells"}));
    EXPECT_EQ(sample["cells"], 700) << sample;
    EXPECT_EQ(sample["seed"], 5) << sample;
    // The count of missing cells must agree with what the drawn study put in.
    EXPECT_EQ(sample["missing_cells"], study.missingCells()) << sample;
    const auto compared = compareWithStatsmodels("sample.csv", "fit.json");
    // If statsmodels cannot be used, the test skips rather than fails. The fit checks above have
    // already run by then.
    if (compared.exitStatus == 77) GTEST_SKIP() << compared.output;
    EXPECT_EQ(compared.exitStatus, 0) << compared.output;
    std::printf("drawn study: %s", compared.output.c_str());
}

// A rare type far from most cells in its driver's range has fitted
// probabilities numerically 0 in many cells, yet a finite estimate, which
// statsmodels finds too: its equation is written, with a warning.
TEST(FitCommand, RareTypeWithProbabilitiesOfZeroIsWrittenAndMatchesStatsmodels)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    // The rare type becomes land-use type 3. A line holding only "3" in alloc1.reg shows that its
    // entry was written.
    study.addRareType();
    study.write();
    const auto fit = runFit("--select all --sample-out sample.csv --json fit.json --report report.txt");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    ASSERT_TRUE(fileExists("alloc1.reg"));
    EXPECT_TRUE(contains(readFile("alloc1.reg"), "\n3\n")) << readFile("alloc1.reg");
    const Json json = Json::parse(readFile("fit.json"));
    const Json entry = typeEntry(json, 3);
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["converged"], true) << entry;
    // rfind(prefix, 0) == 0 means the warning starts with that text. A missing warning gives "",
    // which does not.
    EXPECT_EQ(entry.value("warning", "").rfind("fitted probability numerically 0 or 1 in ", 0), 0u) << entry;
    // The same warning must reach the output, prefixed with the type, and the report, indented by
    // two spaces.
    EXPECT_TRUE(contains(fit.output, "warning: land-use type 3: fitted probability numerically 0 or 1")) << fit.output;
    EXPECT_TRUE(contains(readFile("report.txt"), "  warning: fitted probability numerically 0 or 1")) << readFile("report.txt");
    const auto compared = compareWithStatsmodels("sample.csv", "fit.json");
    if (compared.exitStatus == 77) GTEST_SKIP() << compared.output;
    EXPECT_EQ(compared.exitStatus, 0) << compared.output;
    // Types 0 to 3, the rare one included, are all compared.
    EXPECT_TRUE(contains(compared.output, "4 types compared")) << compared.output;
    std::printf("drawn study with a rare type: %s", compared.output.c_str());
}

TEST(FitCommand, MatchesStatsmodelsOnTheExample)
{
    test::WorkingDirectory directory;
    copyExample();
    // The example already holds alloc1.reg, which a run without --force refuses to replace.
    // Writing to fitted.reg avoids that refusal.
    const auto fit = runFit("-q --select all --output fitted.reg --sample-out sample.csv --json fit.json");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    const auto compared = compareWithStatsmodels("sample.csv", "fit.json");
    if (compared.exitStatus == 77) GTEST_SKIP() << compared.output;
    EXPECT_EQ(compared.exitStatus, 0) << compared.output;
    std::printf("example: %s", compared.output.c_str());
}

// The neighbourhood regressions fitted as orvane-fit fits them, on the
// neighbourhood layers of the example, against statsmodels on the same
// sample: the sample and the figures written with the layers as variables
// d0 ... (one per land-use type).
TEST(FitCommand, NeighbourhoodFitsMatchStatsmodelsOnTheExample)
{
    test::WorkingDirectory directory;
    copyExample();
    static ModelState state;
    // The study is read from the example files in the working directory, and its neighbourhood
    // layers are then built from it.
    loadStudy(state, "cov_all.0", "region.fil", true);
    const StudyMaps layers = neighbourhoodMaps(state);
    FitSettings settings;
    settings.selection = Selection::all;
    settings.sampleSize = 3000;
    settings.seed = 11;
    // Every land-use type, 0 to numLandUseTypes - 1, is a candidate.
    for (int t = 0; t < state.numLandUseTypes; ++t) settings.candidates.push_back(t);
    const FitOutcome outcome = fitStudy(layers, settings, {});
    ASSERT_EQ(outcome.sample.size(), 3000u);
    // The sample and the fit are written as the two files the comparison script reads, just as
    // after a command run.
    writeFile("sample.csv", sampleCsvText(layers, outcome.sample));
    writeFile("fit.json", fitJsonText(outcome, settings.seed));
    const auto compared = compareWithStatsmodels("sample.csv", "fit.json");
    if (compared.exitStatus == 77) GTEST_SKIP() << compared.output;
    EXPECT_EQ(compared.exitStatus, 0) << compared.output;
    std::printf("example, neighbourhood layers: %s", compared.output.c_str());
}

// Each line of the sample is the cell of the maps it names.
TEST(FitCommand, SampleFileHoldsTheCellsOfTheMaps)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    study.write();
    // Only drivers 0 and 2 are selected, yet the header checked below lists d0, d1 and d2. The
    // sample file holds every driver.
    const auto fit = runFit("-q --select all --drivers 0,2 --sample 50 --output out.reg --sample-out sample.csv");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    std::istringstream lines(readFile("sample.csv"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "row,col,type,d0,d1,d2");
    int count = 0;
    while (std::getline(lines, line)) {
        int row = -1, col = -1, type = -1;
        float d0 = 0, d1 = 0, d2 = 0;
        // Each line must give all six fields. Exact float equality below means the written figures
        // read back as the very values drawn.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f", &row, &col, &type, &d0, &d1, &d2), 6) << line;
        // Cells are numbered by row, so cell = row * cols + col. Region 0 marks the changeable
        // cells the sample is drawn from.
        const std::size_t cell = std::size_t(row * study.cols + col);
        EXPECT_EQ(study.region[cell], 0) << line;
        EXPECT_EQ(type, study.landUse[cell]) << line;
        EXPECT_EQ(d0, study.driver[0][cell]) << line;
        EXPECT_EQ(d1, study.driver[1][cell]) << line;
        EXPECT_EQ(d2, study.driver[2][cell]) << line;
        ++count;
    }
    // --sample 50 must give exactly 50 lines after the header.
    EXPECT_EQ(count, 50);
}

TEST(FitCommand, SameSeedSameFiles)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    study.write();
    const std::string common = "-q --sample 300 ";
    // Runs a and b share a seed but use 1 and 3 threads. Their three files must be identical byte
    // for byte, so the thread count never changes a result. Run c only changes the seed.
    ASSERT_EQ(runFit(common + "-j 1 --seed 9 --output a.reg --sample-out a.csv --json a.json").exitStatus, 0);
    ASSERT_EQ(runFit(common + "-j 3 --seed 9 --output b.reg --sample-out b.csv --json b.json").exitStatus, 0);
    ASSERT_EQ(runFit(common + "--seed 10 --output c.reg --sample-out c.csv").exitStatus, 0);
    EXPECT_EQ(readFile("a.reg"), readFile("b.reg"));
    EXPECT_EQ(readFile("a.csv"), readFile("b.csv"));
    EXPECT_EQ(readFile("a.json"), readFile("b.json"));
    // Another seed must draw another sample and so give another regression file.
    EXPECT_NE(readFile("a.csv"), readFile("c.csv"));
    EXPECT_NE(readFile("a.reg"), readFile("c.reg"));
}

// -C names the study folder: the study is read there and the files of the
// command line are taken from there, while the working directory of the
// process, and what is in it, stay as they were. The files are those of a
// run inside the folder.
TEST(FitCommand, StudyFolderOfMinusC)
{
    test::WorkingDirectory directory;
    fs::create_directory("study");
    fs::current_path("study");
    test::DrawnStudy study = drawnStudy();
    study.write();
    const std::string common = "-q --sample 300 --seed 9 --output a.reg --sample-out a.csv --json a.json";
    ASSERT_EQ(runFit(common).exitStatus, 0);
    // The outputs of the run inside the folder are kept under inside-* names, so the -C run can
    // write the same names next to them.
    for (const char* name : {"a.reg", "a.csv", "a.json"}) fs::rename(name, std::string("inside-") + name);
    fs::current_path("..");
    // Run from the parent folder. The outputs must appear in study/, none in the parent, and they
    // must equal the inside run's files.
    const auto fit = runFit("-C study " + common);
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    for (const char* name : {"a.reg", "a.csv", "a.json"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileExists(name));
        EXPECT_EQ(readFile(fs::path("study") / name), readFile(fs::path("study") / (std::string("inside-") + name)));
    }
    // An output over an input of the study is found through the folder too.
    const auto refused = runFit("-C study -q --report allow.txt");
    EXPECT_EQ(refused.exitStatus, 64) << refused.output;
    EXPECT_TRUE(contains(refused.output, "--report study/allow.txt names an input, study/allow.txt")) << refused.output;
}

TEST(FitCommand, SampleLargerThanTheCellsTakesThemAll)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    study.write();
    // A million is far more than the grid's 1200 cells, so every usable cell is taken.
    const auto fit = runFit("--select all --sample 1000000 --output out.reg --json fit.json");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    std::size_t usable = 0;
    // The count treats a changeable cell as usable unless driver 1 holds -9999 there. The JSON's
    // cell count and the message must match it.
    for (std::size_t i = 0; i < study.region.size(); ++i)
        if (study.region[i] == 0 && study.driver[1][i] != -9999.0f) ++usable;
    EXPECT_EQ(Json::parse(readFile("fit.json"))["sample"]["cells"], usable) << readFile("fit.json");
    EXPECT_TRUE(contains(fit.output, "all " + std::to_string(usable) + " usable changeable cells are taken"))
        << fit.output;
}

// A type that one driver separates is reported as failed, and no
// regression file is written.
TEST(FitCommand, SeparationIsReportedAndNothingWritten)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    for (std::size_t i = 0; i < study.landUse.size(); ++i)
        study.landUse[i] = study.driver[0][i] > 0.6f ? 1 : int(i % 2) * 2;
    study.write();
    const auto fit = runFit("--select all --output out.reg --json fit.json --report report.txt");
    // The fit fails with exit 1, and out.reg is not written. The JSON and the report are still
    // written: the failed type shows converged false with a problem string, and the report says
    // FAILED.
    EXPECT_EQ(fit.exitStatus, 1) << fit.output;
    EXPECT_TRUE(contains(fit.output, "the fit of land-use type 1 in alloc1.reg failed")) << fit.output;
    EXPECT_FALSE(fileExists("out.reg"));
    const Json entry = typeEntry(Json::parse(readFile("fit.json")), 1);
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["converged"], false) << entry;
    EXPECT_TRUE(entry.contains("problem") && entry["problem"].is_string()) << entry;
    EXPECT_TRUE(contains(readFile("report.txt"), "FAILED"));
}

// One wrong run. change breaks the freshly written drawn study, arguments follow --select all,
// status is the expected exit, and message must appear in the output.
struct BadInput {
    const char* name;
    void (*change)();
    const char* arguments;
    int status;
    const char* message;
};

TEST(FitCommand, BadInputGetsClearErrors)
{
    const BadInput cases[] = {
        {"a missing driver map", [] { fs::remove("sc1gr1.fil"); }, "", 1, "sc1gr1.fil"},
        {"a driver map of another size",
         [] {
             const test::DrawnStudy study = drawnStudy();
             // Rewrites a driver with rows - 1 rows of the drawn study, so its size no longer
             // matches main.1.
             writeFile("sc1gr2.fil", study.grid(study.driver[2], study.rows - 1));
         }, "", 1,
         "sc1gr2.fil"},
        {"a land-use map of another size",
         [] {
             const test::DrawnStudy study = drawnStudy();
             writeFile("cov_all.0", study.grid(study.landUse, study.rows - 2));
         }, "", 1,
         "cov_all.0"},
        {"a missing land-use map", [] {}, "--land-use cov_all.7", 1, "cov_all.7"},
        {"a missing region map", [] {}, "--region regions.fil", 1, "regions.fil"},
        {"a missing main.1", [] { fs::remove("main.1"); }, "", 1, "main.1"},
        {"a type to keep without a regression file to copy from", [] {}, "--keep 2", 1,
         "--keep 2: there is no alloc1.reg to copy the entry from"},
        {"a regression file to keep from that lacks a type", [] { writeFile("alloc1.reg", "0\n1.5\n0\n"); },
         "--keep 2 --force", 1, "alloc1.reg"},
        {"an unknown driver", [] {}, "--drivers 0,3", 64, "no driver 3"},
        {"a driver list that is no list", [] {}, "--drivers 0,x", 64, "--drivers"},
        {"an unknown selection rule", [] {}, "--select best", 64, "unknown selection rule"},
        {"a distance of 0", [] {}, "--min-distance 0", 64, "--min-distance needs"},
        {"a p-enter above p-remove", [] {}, "--select lr --p-enter 0.2 --p-remove 0.1", 64, "must not exceed"},
        {"a p-remove of 1", [] {}, "--select lr --p-remove 1", 64, "--p-remove needs"},
        {"a sample of 0 cells", [] {}, "--sample 0", 64, "--sample needs"},
        {"a type to keep that does not exist", [] {}, "--keep 3", 64, "no such land-use type"},
        {"an existing regression file", [] { writeFile("alloc1.reg", "old"); }, "", 1, "alloc1.reg exists"},
    };
    // Each case gets its own directory and its own copy of the study. Whether alloc1.reg is absent
    // or present beforehand, a refused run must leave it exactly as it was.
    for (const BadInput& c : cases) {
        test::WorkingDirectory directory;
        drawnStudy().write();
        c.change();
        const std::string before = fileExists("alloc1.reg") ? readFile("alloc1.reg") : "";
        const auto fit = runFit(std::string("--select all ") + c.arguments);
        EXPECT_EQ(fit.exitStatus, c.status) << c.name << ": " << fit.output;
        EXPECT_TRUE(contains(fit.output, c.message)) << c.name << ": " << fit.output;
        const std::string after = fileExists("alloc1.reg") ? readFile("alloc1.reg") : "";
        EXPECT_EQ(after, before) << c.name;
    }
}

// Every file under the working directory and its content.
std::map<std::string, std::string> directoryContents()
{
    // Maps each regular file's path to its content, so that comparing two snapshots finds any file
    // that was added, removed or changed.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file()) contents[entry.path().string()] = readFile(entry.path().string());
    return contents;
}

// An output option that names an input of the study, or a file another
// output names, is a wrong command line: nothing is written, nothing read
// is lost. Inputs are the same file by identity, not by spelling.
TEST(FitCommand, OutputsNeverReplaceInputs)
{
    struct Case {
        const char* name;
        void (*prepare)();
        const char* arguments;
        const char* message;
    };
    // The messages name the input as the study spells it. The hard link "zones" is reported as
    // region.fil, and ./main.1 as main.1, because inputs are matched by file identity.
    const Case cases[] = {
        {"the conversion matrix, which a run reads", [] {}, "--report allow.txt",
         "--report allow.txt names an input, allow.txt"},
        {"main.1 spelt another way", [] {}, "--json ./main.1", "--json ./main.1 names an input, main.1"},
        {"a yearly driver", [] {}, "--sample-out sc1gr2.7", "--sample-out sc1gr2.7 names an input, sc1gr2.7"},
        {"the demand file", [] {}, "--report demand.in1", "--report demand.in1 names an input, demand.in1"},
        {"the neighbourhood regressions", [] {}, "--json alloc2.reg", "--json alloc2.reg names an input, alloc2.reg"},
        {"a hard link to the region map", [] { fs::create_hard_link("region.fil", "zones"); }, "--report zones",
         "--report zones names an input, region.fil"},
        {"a symbolic link to the neighbourhood settings",
         [] { fs::create_symlink("neighmat.txt", "kernels"); }, "--json kernels",
         "--json kernels names an input, neighmat.txt"},
        {"the land-use map the command reads", [] {}, "--land-use observed.5 --sample-out observed.5",
         "--sample-out observed.5 names an input, observed.5"},
        {"the .prj of a location-specific layer", [] { writeFile("locspec0.prj", "old"); }, "--report locspec0.prj",
         "--report locspec0.prj names an input, locspec0.prj"},
        {"two outputs in one file", [] {}, "--json out.txt --report out.txt",
         "--report out.txt names the file of --json out.txt"},
        {"an output over the regression file written", [] {}, "--output fitted.reg --report ./fitted.reg",
         "--report ./fitted.reg names the file of --output fitted.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        copyExample();
        c.prepare();
        const auto before = directoryContents();
        // --force is always given, so no refusal comes from an existing regression file, and every
        // case must exit with 64.
        const auto fit = runFit(std::string("-q --select all --sample 300 --force ") + c.arguments);
        EXPECT_EQ(fit.exitStatus, 64) << fit.output;
        EXPECT_TRUE(contains(fit.output, c.message)) << fit.output;
        // Equal maps mean that no file was created and none changed.
        EXPECT_TRUE(directoryContents() == before) << "a file was written or changed";
    }
}

// Outputs over other existing files replace them whole.
TEST(FitCommand, OutputsReplaceOtherFilesWhole)
{
    test::WorkingDirectory directory;
    copyExample();
    // Each output already exists holding "old". After the run it must hold only the new content.
    for (const char* name : {"report.txt", "fit.json", "sample.csv"}) writeFile(name, "old");
    const auto fit = runFit("-q --select all --sample 300 --output fitted.reg --report report.txt --json fit.json "
                            "--sample-out sample.csv");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    EXPECT_TRUE(contains(readFile("report.txt"), "Logistic regressions"));
    EXPECT_EQ(test::keysOf(Json::parse(readFile("fit.json"))),
              (std::vector<std::string>{"types", "sample", "notes", "warnings"}));
    EXPECT_EQ(readFile("sample.csv").rfind("row,col,type,d0", 0), 0u);
    // No temporary file ending in .orvane-tmp may be left behind after the outputs are written.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_FALSE(test::endsWith(entry.path().string(), ".orvane-tmp")) << entry.path();
}

// A new study: no regression file yet, and a type that no changeable cell
// holds (here type 2, held only in fixed cells) or that every one holds. Its
// entry is the constant alone, the log-odds of half a cell among the usable
// changeable cells, with a warning even when quiet; the others are fitted.
TEST(FitCommand, TypeThatCannotBeFittedGetsAConstantOnlyEntry)
{
    struct Case {
        const char* name;
        // Each case is run in its own directory with a fresh drawn study.
        bool everyCell; // type 2 in every changeable cell, rather than none
    };
    for (const Case c : {Case{"no changeable cell", false}, Case{"every changeable cell", true}}) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        test::DrawnStudy study = drawnStudy();
        std::size_t usable = 0;
        for (std::size_t i = 0; i < study.region.size(); ++i) {
            // Puts type 2 in every changeable cell.
            if (c.everyCell && study.region[i] == 0) study.landUse[i] = 2;
            // Turns the changeable cells holding type 2 into fixed ones (region -9998), so type 2
            // remains only in fixed cells.
            if (!c.everyCell && study.landUse[i] == 2 && study.region[i] == 0) study.region[i] = -9998;
            if (study.region[i] == 0 && study.driver[1][i] != -9999.0f) ++usable;
        }
        study.write();
        const auto fit = runFit("-q --select all --json fit.json --report report.txt");
        ASSERT_EQ(fit.exitStatus, 0) << fit.output;
        EXPECT_TRUE(contains(fit.output, "warning: land-use type 2 cannot be fitted (" +
                                             std::string(c.everyCell ? "every" : "no") + " changeable cell holds the "
                                             "type): its entry in alloc1.reg is the constant "))
            << fit.output;
        // Half a cell is added on each side: the log-odds is log((n + 0.5) / 0.5) when every cell
        // holds the type, and log(0.5 / (n + 0.5)) when none does. For n = 99 these are log(199) ≈
        // 5.29 and ≈ -5.29.
        const double expected = c.everyCell ? std::log((double(usable) + 0.5) / 0.5)
                                            : std::log(0.5 / (double(usable) + 0.5));
        // The entries of alloc1.reg: type, constant, terms, the terms.
        const std::string reg = readFile("alloc1.reg");
        std::istringstream in(reg);
        std::map<int, std::pair<double, int>> entries;
        int type = 0, terms = 0;
        double constant = 0.0;
        // Reads each entry as type, constant and term count, then skips two numbers per term.
        while (in >> type >> constant >> terms) {
            entries[type] = {constant, terms};
            for (int k = 0; k < 2 * terms; ++k) in >> constant;
        }
        // Types 0, 1 and 2 must each have an entry. Type 2's must be the constant alone, with no
        // terms.
        ASSERT_EQ(entries.size(), 3u) << reg;
        EXPECT_NEAR(entries[2].first, expected, 1e-12) << reg;
        EXPECT_EQ(entries[2].second, 0) << reg;
        EXPECT_TRUE(contains(readFile("report.txt"), "constant-only entry")) << readFile("report.txt");
        // The other types are fitted as ever, each on its three drivers.
        if (!c.everyCell) {
            for (int t : {0, 1}) {
                EXPECT_EQ(entries[t].second, 3) << reg;
            }
        }
    }
}

// --keep with --neighbourhood copies from both files: the one missing is
// named, and nothing is written.
TEST(FitCommand, KeepNamesTheRegressionFileItLacks)
{
    test::WorkingDirectory directory;
    copyExample();
    // With --neighbourhood, --keep 3 copies from both alloc1.reg and alloc2.reg. Removing
    // alloc2.reg makes the copy impossible, so the run exits with 1, alloc1.reg keeps its bytes,
    // and no alloc2.reg is created.
    fs::remove("alloc2.reg");
    const std::string before = readFile("alloc1.reg");
    const auto fit = runFit("-q --select all --sample 300 --neighbourhood --keep 3 --force");
    EXPECT_EQ(fit.exitStatus, 1) << fit.output;
    EXPECT_TRUE(contains(fit.output, "--keep 3: there is no alloc2.reg to copy the entry from")) << fit.output;
    EXPECT_EQ(readFile("alloc1.reg"), before);
    EXPECT_FALSE(fileExists("alloc2.reg"));
}

TEST(FitCommand, ForceReplacesAndKeepCopiesAnEntry)
{
    test::WorkingDirectory directory;
    test::DrawnStudy study = drawnStudy();
    for (std::size_t i = 0; i < study.region.size(); ++i)
        if (study.landUse[i] == 2 && study.region[i] == 0) study.region[i] = -9998;
    study.write();
    const std::string old = "0\n0.5\n0\n1\n-0.25\n1\n2 1\n2\n1.75\n2\n0.125 0\n-3 2\n";
    writeFile("alloc1.reg", old);
    const auto fit = runFit("-q --select all --keep 2 --force");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    const std::string written = readFile("alloc1.reg");
    EXPECT_NE(written, old);
    // Type 2's entry is copied verbatim and comes last. The file still starts with type 0's entry,
    // while the other entries are refitted, so the file as a whole differs from the old one.
    EXPECT_TRUE(test::endsWith(written, "2\n1.75\n2\n0.125 0\n-3 2\n")) << written;
    EXPECT_EQ(written.rfind("0\n", 0), 0u) << written;
}

TEST(FitCommand, RunFinishesOnTheFittedExample)
{
    test::WorkingDirectory directory;
    copyExample();
    // The default selection is reported as stepwise by AIC. orvane-run must then finish on the
    // fitted file and write cov_all.15.
    const auto fit = runFit("-q --sample 2000 --seed 3 --force --report report.txt");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    EXPECT_TRUE(contains(readFile("report.txt"), "stepwise by AIC"));
    const auto run = test::runOrvane({"demand.in1", "region.fil"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(fileExists("cov_all.15"));
}

// The neighbourhood regressions of the example: alloc2.reg written with the
// neighbourhood layers as variables, named by land-use type, and a run with
// both fitted files finishes.
TEST(FitCommand, NeighbourhoodRegressionsOfTheExample)
{
    test::WorkingDirectory directory;
    copyExample();
    const std::string before = readFile("alloc2.reg");
    // The example already holds alloc2.reg, so without --force the run is refused with exit 1.
    // Nothing is written, not even fitted.reg.
    const auto refused = runFit("-q --select all --neighbourhood --output fitted.reg");
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "alloc2.reg exists")) << refused.output;
    EXPECT_EQ(readFile("alloc2.reg"), before);
    EXPECT_FALSE(fileExists("fitted.reg"));

    // With --force, alloc2.reg is rewritten. The JSON nests the neighbourhood fit under its own
    // key, with the same four keys as the top level.
    const auto fit = runFit("-q --sample 2000 --neighbourhood --force --json fit.json --report report.txt");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    EXPECT_NE(readFile("alloc2.reg"), before);
    const Json json = Json::parse(readFile("fit.json"));
    EXPECT_EQ(test::keysOf(json), (std::vector<std::string>{"types", "sample", "notes", "warnings", "neighbourhood"}));
    EXPECT_EQ(test::keysOf(json["neighbourhood"]), (std::vector<std::string>{"types", "sample", "notes", "warnings"}));
    // The terms name their variables: driving factors above, land-use types
    // in the neighbourhood fit.
    const auto termsNamed = [](const Json& fit, const std::string& key) {
        std::size_t terms = 0;
        for (const Json& type : fit["types"])
            for (const Json& term : type["terms"]) {
                EXPECT_EQ(test::keysOf(term).front(), key) << term;
                ++terms;
            }
        return terms;
    };
    EXPECT_GT(termsNamed(json, "driver"), 0u);
    EXPECT_GT(termsNamed(json["neighbourhood"], "land_use"), 0u);
    EXPECT_TRUE(contains(readFile("report.txt"), "on their neighbourhood layers (alloc2.reg)"));
    const auto run = test::runOrvane({"demand.in1", "region.fil"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
}

// --keep copies the type's entry of alloc2.reg as well when the
// neighbourhood regressions are fitted; the other entries are fitted anew.
TEST(FitCommand, KeepCopiesTheNeighbourhoodEntry)
{
    test::WorkingDirectory directory;
    copyExample();
    std::string alloc2 = readFile("alloc2.reg");
    // The example's type 3 entry is swapped for one with other figures. A copy can then be told
    // apart from both a fresh fit and the example's own entry.
    const std::string exampleEntry = "3\n-0.9\n2\n0.5 3\n-0.2 4\n";
    const std::size_t at = alloc2.find(exampleEntry);
    ASSERT_NE(at, std::string::npos) << "the example's alloc2.reg changed";
    const std::string keptEntry = "3\n-0.75\n2\n0.5 3\n-0.25 4\n";
    alloc2.replace(at, exampleEntry.size(), keptEntry);
    writeFile("alloc2.reg", alloc2);

    const auto fit = runFit("-q --select all --sample 1500 --neighbourhood --keep 3 --force");
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    const std::string written = readFile("alloc2.reg");
    EXPECT_NE(written, alloc2);
    // The leading newline makes the kept entry start on its own line, as a whole entry.
    EXPECT_TRUE(contains(written, "\n" + keptEntry)) << written;
}

// A study of 1500 rows, past the 1440 of the grid limits: refused as ever
// without --large-grids, fitted with it, as orvane-run runs it.
TEST(FitCommand, LargeGridsOnlyWhenAskedFor)
{
    test::WorkingDirectory directory;
    const int rows = 1500;
    // A main.1 whose grid is 1500 rows by 2 columns.
    writeFile("main.1", "2 1 1 1\n" + std::to_string(rows) + " 2\n1.0 0 0\n0 1\n0.5 0.5\n0 0.5 1\n2000 2001\n0\n0 0\n0\n0\n0\n0.05\n");
    std::string region, landUse, driver;
    unsigned state = 3;
    for (int r = 0; r < rows; ++r) {
        region += "0 0\n";
        for (int c = 0; c < 2; ++c) {
            const double d = (r % 7) + 0.5 * c;
            // A linear congruential step. Its top 24 bits give u in [0, 1).
            state = state * 1664525u + 1013904223u;
            const double u = double(state >> 8) / double(1u << 24);
            driver += std::to_string(d) + (c ? "\n" : " ");
            // Type 1 is drawn with probability 1 / (1 + exp(1.5 - 0.4 d)), where d is the row mod
            // 7 plus 0.5 in the second column. For d = 0 this is about 0.18; for d = 6.5 it is
            // about 0.75.
            landUse += std::string(u < 1.0 / (1.0 + std::exp(1.5 - 0.4 * d)) ? "1" : "0") + (c ? "\n" : " ");
        }
    }
    writeFile("region.fil", region);
    writeFile("cov_all.0", landUse);
    writeFile("sc1gr0.fil", driver);

    // The grid is past the usual limits and is refused with exit 1, before alloc1.reg is written.
    const auto refused = runFit("-q --select all");
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "MAXIMUM DIMENSIONS")) << refused.output;
    EXPECT_TRUE(contains(refused.output, "1500 rows, at most 1440")) << refused.output;
    EXPECT_FALSE(fileExists("alloc1.reg"));

    const auto taken = runFit("-q --select all --large-grids --json fit.json");
    ASSERT_EQ(taken.exitStatus, 0) << taken.output;
    // Region 0 everywhere makes all 1500 x 2 = 3000 cells changeable, and every one of them is
    // taken.
    EXPECT_EQ(Json::parse(readFile("fit.json"))["sample"]["cells"], 3000) << readFile("fit.json");
    EXPECT_TRUE(fileExists("alloc1.reg"));
}

// A grid the memory cannot hold is refused before anything is allocated,
// as orvane-run refuses it.
TEST(FitCommand, StudyBeyondTheMemoryIsRefusedAtOnce)
{
    test::WorkingDirectory directory;
    drawnStudy().write();
    std::string main1 = readFile("main.1");
    // Only the rows and columns in main.1 change, to 2000000 x 2000000, so the memory check fails
    // even with --large-grids.
    main1.replace(main1.find("30 40\n"), 6, "2000000 2000000\n");
    writeFile("main.1", main1);
    const auto refused = runFit("-q --select all --large-grids");
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "this study needs ")) << refused.output;
    EXPECT_TRUE(contains(refused.output, " GiB are available (grids of 2000000 x 2000000 cells")) << refused.output;
    EXPECT_FALSE(fileExists("alloc1.reg"));
}

// The neighbourhood layers of types that share a kernel sum to one, weighted
// by the types' shares of the map: their infinite variance inflation factors
// are said once, with the reason. A kernel that weighs the centre cell is
// warned of: its layer holds the cell's own type.
TEST(FitCommand, NeighbourhoodWarningsSaySoOnce)
{
    // ring weighs the eight neighbours and gives the centre 0; withCentre also gives the centre 1.
    // After the first line, the file holds one kernel per type, for types 0, 1 and 2.
    const std::string ring = "1\n1 1 1\n1 0 1\n1 1 1\n";
    const std::string withCentre = "1\n1 1 1\n1 1 1\n1 1 1\n";
    struct Case {
        const char* name;
        std::string neighmat;
        int sumToOneLines;
        std::vector<int> centreTypes;
    };
    // A kernel shared by all three types gives one sum-to-one note. The types whose kernels hold
    // the centre are the ones expected to be warned of.
    const Case cases[] = {
        {"the same kernel, without the centre", "0.5 0.5 0.5\n" + ring + ring + ring, 1, {}},
        {"the same kernel, with the centre", "0.5 0.5 0.5\n" + withCentre + withCentre + withCentre, 1, {0, 1, 2}},
        {"type 1's kernel with the centre", "0.5 0.5 0.5\n" + ring + withCentre + ring, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingDirectory directory;
        drawnStudy().write();
        writeFile("neighmat.txt", c.neighmat);
        const auto fit = runFit("--neighbourhood --sample 600 --output out.reg --report report.txt --json fit.json");
        ASSERT_EQ(fit.exitStatus, 0) << fit.output;
        const std::string report = readFile("report.txt");
        const Json json = Json::parse(readFile("fit.json"));
        auto count = [](const std::string& text, const std::string& part) {
            int n = 0;
            // The search resumes one character past each find, so overlapping matches count too.
            for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
            return n;
        };
        const std::string sumToOne = "variance inflation factors infinite, by construction";
        EXPECT_EQ(count(fit.output, sumToOne), c.sumToOneLines) << fit.output;
        EXPECT_EQ(count(report, sumToOne), c.sumToOneLines) << report;
        // The singular phrase "factor infinite" does not occur inside the plural note ("factors
        // infinite"), so it finds only a separate warning for a single layer, and there must be
        // none.
        EXPECT_EQ(count(fit.output, "variance inflation factor infinite"), 0) << fit.output;
        for (int t = 0; t < 3; ++t) {
            const std::string centre = "the kernel of land-use type " + std::to_string(t) + " includes the centre cell";
            const bool expected = std::find(c.centreTypes.begin(), c.centreTypes.end(), t) != c.centreTypes.end();
            EXPECT_EQ(count(fit.output, centre), expected ? 1 : 0) << t << "\n" << fit.output;
            EXPECT_EQ(count(report, centre), expected ? 1 : 0) << t << "\n" << report;
            int inJson = 0;
            // Each centre warning must appear once in the output, once in the report, and once
            // across the JSON's neighbourhood warnings.
            for (const Json& warning : json["neighbourhood"]["warnings"])
                inJson += count(warning.get<std::string>(), centre);
            EXPECT_EQ(inJson, expected ? 1 : 0) << t << "\n" << json.dump(2);
        }
    }
}

// The ROC plots: one PNG of 480 x 480 pixels per type.
TEST(FitCommand, PlotsAreWrittenPerType)
{
    test::WorkingDirectory directory;
    drawnStudy().write();
    const auto fit = runFit("-q --select all --plots roc --output out.reg");
    // A build without QtGui refuses --plots with exit 64, and the test is then skipped.
    if (fit.exitStatus == 64 && contains(fit.output, "no QtGui")) GTEST_SKIP() << fit.output;
    ASSERT_EQ(fit.exitStatus, 0) << fit.output;
    std::string previous;
    for (int type = 0; type < 3; ++type) {
        const std::string png = readFile("roc/roc_type_" + std::to_string(type) + ".png");
        // The 8-byte signature, the first chunk's length and the 4-byte type IHDR fill bytes 0 to
        // 15. Width and height follow as big-endian 32-bit integers at bytes 16 and 20.
        ASSERT_GT(png.size(), 24u) << type;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << type;
        auto big = [&](std::size_t at) {
            return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16) |
                   (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(big(16), 480u);
        EXPECT_EQ(big(20), 480u);
        // Each type's picture must differ from the previous type's.
        EXPECT_NE(png, previous) << "types " << type - 1 << " and " << type << " drew the same picture";
        previous = png;
    }
}

TEST(FitCommand, HelpAndVersion)
{
    const auto help = runFit("--help");
    EXPECT_EQ(help.exitStatus, 0);
    // Every option must appear in the help text. --version must name the tool and major version 2,
    // and an unknown option exits with 64.
    for (const char* option : {"-C DIR", "--threads N", "--sample N", "--seed S", "--min-distance D", "--balanced", "--select", "--p-enter", "--p-remove", "--drivers", "--keep", "--output", "--large-grids",
                               "--force", "--neighbourhood", "--plots", "--sample-out", "--json", "--report"})
        EXPECT_TRUE(contains(help.output, option)) << option;
    const auto version = runFit("--version");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(contains(version.output, "orvane-fit 2.")) << version.output;
    EXPECT_EQ(runFit("--frobnicate").exitStatus, 64);
}

} // namespace
} // namespace orvane
