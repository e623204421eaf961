// Whole runs of orvane-run on small study areas, checked against maps and
// log lines worked out by hand.

#include "run/RunLock.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <thread>
#include <utility>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// One row of five cells: outside, a fixed cell of type 1, and three
// allocated cells a, b, c. Type 0 suits every cell at 0.5; type 1 suits
// a, b and c at L(-1) = 0.27, L(1) = 0.73 and L(0) = 0.5. The demand of
// type 1 grows from 2 to 3 cells in the first year and then stays: the one
// map that meets it gives b, the cell that suits type 1 best, to type 1.
StudyArea rowOfFive()
{
    StudyArea area;
    area.main1 = "2 1 1 1\n"
                 "1 5\n"
                 "1.0 0 0\n"
                 "0 1\n"
                 "0.3 0.3\n"
                 "0 0.5 1\n"
                 "2000 2003\n"
                 "0\n"
                 "0 0\n"
                 "1 1\n"
                 "0\n"
                 "0\n"
                 "0.05\n";
    area.region = "-9999 -9998 0 0 0\n";
    area.landUse = "-9999 1 0 0 1\n";
    area.driver0 = "0 0 -1 1 0\n";
    area.demand = "3\n"
                  "2 2\n"
                  "1 3\n"
                  "1 3\n"
                  "1 3\n";
    area.alloc1 = "0 0.0 0\n"
                  "1 0.0 1 1.0 0\n";
    area.allow = "1 1\n"
                 "1 1\n";
    return area;
}

TEST(EndToEnd, SmallStudyAreaMeetsItsDemandYearByYear)
{
    WorkingDirectory dir;
    rowOfFive().write();
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
    ASSERT_EQ(result.exitStatus, 0) << result.output << readFile("log.fil");

    EXPECT_EQ(readFile("age.0"), "1\n 1\n 1\n 1\n 1\n ") << "random ages up to 1";
    const char* maps[] = {"-9999\n1\n0\n1\n1\n", "-9999\n1\n0\n1\n1\n", "-9999\n1\n0\n1\n1\n"};
    const char* ages[] = {"-9999\n -9999\n 2\n 1\n 2\n ", "-9999\n -9999\n 3\n 2\n 3\n ",
                          "-9999\n -9999\n 4\n 3\n 4\n "};
    for (int year = 1; year <= 3; ++year) {
        SCOPED_TRACE(year);
        EXPECT_EQ(readFile("cov_all." + std::to_string(year)), maps[year - 1]);
        EXPECT_EQ(readFile("age." + std::to_string(year)), ages[year - 1]);
    }
    EXPECT_FALSE(fileExists("landarea.txt")) << "no autonomous change in the matrix";
    EXPECT_FALSE(fileExists("cov_all.4"));

    std::string log = readFile("log.fil");
    EXPECT_TRUE(contains(log, "\n number of cells in region 0: 4\n")) << log;
    EXPECT_TRUE(contains(log, "\n\n\n______   year 1  ______\n\n"
                              "fraction occupied by land use type 0: 0.500000\n"
                              "fraction occupied by land use type 1: 0.500000\n"
                              "cover type: 0  demand direction for region 0 is -1; demand:      1.0\n"
                              "cover type: 1  demand direction for region 0 is 1; demand:      3.0\n\n"))
        << log;
    EXPECT_TRUE(contains(log, "cover type: 0  demand direction for region 0 is 0; demand:      1.0\n"
                              "cover type: 1  demand direction for region 0 is 0; demand:      3.0\n\n"
                              "\n1\t     1.0\t     3.0\t*\t0.000\t0.000\t*\t0.00\t0.00"))
        << "a year without change in demand keeps every cell and converges at once";
    // The accepted pass of year 1 allocates the demand exactly.
    std::regex lastOfYear1(R"(\n(\d+)\t     1\.0\t     3\.0\t\*\t[-0-9.]+\t[-0-9.]+\t\*\t0\.00\t0\.00\n\n\n______   year 2)");
    EXPECT_TRUE(std::regex_search(log, lastOfYear1)) << log;
    EXPECT_TRUE(endsWith(log, " -- \n\n\n"));
}

TEST(EndToEnd, YearWithoutSolutionEndsWithAReport)
{
    WorkingDirectory dir;
    StudyArea area = rowOfFive();
    area.allow = "1 0\n"
                 "0 1\n"; // no cell may change: the demand can never be met
    area.main1.replace(area.main1.find("0 0\n1 1"), 3, "-2 0");
    area.write();
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    std::string log = readFile("log.fil");
    EXPECT_TRUE(endsWith(log, "\nERROR: no solution; program terminated")) << log.substr(log.size() - 200);
    EXPECT_FALSE(contains(log, "\n20000\t")) << "output switch -2 writes no iteration lines";
    EXPECT_FALSE(fileExists("cov_all.1"));

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator("."))
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(error[ 12]\d\d\d\.txt)")))
            reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    std::string report = readFile(reports[0]);
    EXPECT_TRUE(std::regex_match(report, std::regex(R"(ERROR REPORT\n\nerror at: [ 12]\d:\d\d\ndirectory of error: /.*orvane-run)")))
        << report;
}

// The suitability maps of the row of five in the first year: type 0 is 0.5
// at every allocated cell, type 1 is L(-1), L(1) and L(0) at a, b and c; the
// cells outside the study area and the fixed cell carry -9999.
const char* const rowOfFiveType0Map = "-9999.0000000\n -9999.0000000\n 0.5000000\n 0.5000000\n 0.5000000\n ";
const char* const rowOfFiveType1Map = "-9999.0000000\n -9999.0000000\n 0.2689414\n 0.7310586\n 0.5000000\n ";

// Calculate probability maps is for the suitability maps of the first year
// and nothing else: the run ends normally after them, even where no
// allocation could meet the demand, and leaves no map of land use or age.
TEST(EndToEnd, CalculateProbabilityMapsWritesTheFirstYearsMapsAndEnds)
{
    WorkingDirectory dir;
    StudyArea area = rowOfFive();
    area.allow = "1 0\n"
                 "0 1\n"; // no cell may change: an allocation would never meet the demand
    area.write();
    ProcessResult result = runOrvane({"-q", "--calculate-probability-maps", "demand.in1", "region.fil"});
    ASSERT_EQ(result.exitStatus, 0) << result.output << readFile("log.fil");

    EXPECT_EQ(readFile("prob1_0.1"), rowOfFiveType0Map);
    EXPECT_EQ(readFile("prob1_1.1"), rowOfFiveType1Map);
    for (const char* absent : {"prob1_0.2", "prob1_1.2", "prob1_0.3", "cov_all.1", "age.1", "landarea.txt"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(fileExists(absent));
    }
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), std::regex(R"(error.*\.txt)")))
            << "no error report: " << entry.path();

    const std::string log = readFile("log.fil");
    EXPECT_TRUE(contains(log, "\n\n\n______   year 1  ______\n")) << log;
    EXPECT_FALSE(contains(log, "______   year 2")) << log;
    EXPECT_FALSE(contains(log, "no solution")) << log;
    EXPECT_TRUE(endsWith(log, " -- \n\n\n")) << log;
}

// A meta-model run allocates by the probability maps it finds, whatever the
// regression of alloc1.reg says. The row of five over one year: type 1 must
// gain one of a and b. As prepared, the maps favour b, as the regression
// does; a map of type 1 that favours a instead gives a to type 1 in the first
// pass (0.9 against 0.5 + 0.3 for keeping type 0, while b has 0.1).
// A meta-model run reads the driving factors from the lowest one that the
// conversion matrix names. Here the conversion from type 0 to type 1 names
// factor 2, the factor of the regression (its -1 and 1 at a and b leave the
// conversion open there), so the regression could be computed in the
// meta-model run too, and only the maps tell the two apart.
TEST(EndToEnd, MetaModelRunAllocatesByThePreparedMaps)
{
    struct Case {
        const char* name;
        const char* type1Map; // written over the prepared prob1_1.1, or null
        const char* landUse1; // cov_all.1 of the meta-model run
    };
    const Case cases[] = {
        {"maps as prepared", nullptr, "-9999\n1\n0\n1\n1\n"},
        {"type 1 map favouring a", "-9999 -9999 0.9 0.1 0.5\n", "-9999\n1\n1\n0\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area = rowOfFive();
        area.main1.replace(area.main1.find("2000 2003"), 9, "2000 2001");
        area.demand = "1\n"
                      "2 2\n"
                      "1 3\n";
        area.main1.replace(area.main1.find("2 1 1 1\n"), 8, "2 1 1 3\n"); // three driving factors
        area.driver0 = "0 0 0 0 0\n";
        area.alloc1 = "0 0.0 0\n"
                      "1 0.0 1 1.0 2\n";
        area.allow = "1 2\n"
                     "1 1\n";
        area.write();
        writeFile("sc1gr1.fil", "0 0 0 0 0\n");
        writeFile("sc1gr2.fil", "0 0 -1 1 0\n");
        ProcessResult prepare = runOrvane({"-q", "--prepare-probability-maps", "demand.in1", "region.fil"});
        ASSERT_EQ(prepare.exitStatus, 0) << prepare.output << readFile("log.fil");
        ASSERT_EQ(readFile("prob1_0.1"), rowOfFiveType0Map);
        ASSERT_EQ(readFile("prob1_1.1"), rowOfFiveType1Map);
        ASSERT_FALSE(fileExists("cov_all.1"));
        if (c.type1Map) writeFile("prob1_1.1", c.type1Map);

        ProcessResult meta = runOrvane({"-q", "--meta-model", "demand.in1", "region.fil"});
        ASSERT_EQ(meta.exitStatus, 0) << meta.output << readFile("log.fil");
        EXPECT_EQ(readFile("cov_all.1"), c.landUse1) << readFile("log.fil");
    }
}

// Autonomous change comes after the accepted pass of a year and before its
// ages advance. One row of four cells, type 0 changes by itself to type 1
// from age 2 (code 1002), initial ages 1 2 3 4.
// Year 1: the demand does not change, so every cell keeps its type and the
// first pass meets the demand of 3 and 1 cells. Then the two type-0 cells of
// age 2 and 3 change; as changed cells they get age 1, the others grow older.
// Year 2: the demand turns to 1 and 3 cells, which the first pass already
// meets (each cell's own type has the bonus 0.5 over the other's 0.5); then
// the last type-0 cell, now of age 2, changes too.
// landarea.txt holds the demand of year 0 and, for each year, the areas of
// its accepted pass, without the autonomous changes that followed it.
TEST(EndToEnd, AutonomousChangeFollowsTheAcceptedPassAndPrecedesTheAges)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1 = "2 1 1 1\n"
                 "1 4\n"
                 "1.0 0 0\n"
                 "0 1\n"
                 "0.5 0.5\n"
                 "0 0.5 1\n"
                 "2000 2002\n"
                 "0\n"
                 "0 0\n"
                 "0\n" // initial ages from age.0
                 "0\n"
                 "0\n"
                 "0.05\n";
    area.region = "0 0 0 0\n";
    area.landUse = "0 0 0 1\n";
    area.driver0 = "0 0 0 0\n";
    area.demand = "2\n"
                  "3 1\n"
                  "3 1\n"
                  "1 3\n";
    area.alloc1 = "0 0.0 0\n"
                  "1 0.0 0\n";
    area.allow = "1 1002\n"
                 "1 1\n";
    area.write();
    writeFile("age.0", "1 2 3 4\n");
    ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;

    EXPECT_EQ(readFile("cov_all.1"), "0\n1\n1\n1\n");
    EXPECT_EQ(readFile("age.1"), "2\n 1\n 1\n 5\n ");
    EXPECT_EQ(readFile("cov_all.2"), "1\n1\n1\n1\n");
    EXPECT_EQ(readFile("age.2"), "1\n 2\n 2\n 6\n ");
    EXPECT_EQ(readFile("landarea.txt"), "      3.0000\t      1.0000\t\n"
                                        "      3.0000\t      1.0000\t\n"
                                        "      1.0000\t      3.0000\t\n");
}

// The bundled example, run into a copy of its folder.
fs::path copyExample(const std::string& name)
{
    fs::copy(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic", name, fs::copy_options::recursive);
    return name;
}


TEST(EndToEnd, ExampleGivesTheSameOutputsWithOneThreadAndWithMany)
{
    WorkingDirectory dir;
    copyExample("one");
    copyExample("many");
    ProcessResult one = runOrvane({"-q", "-j", "1", "-C", "one", "demand.in1", "region.fil"});
    ASSERT_EQ(one.exitStatus, 0) << one.output;
    ProcessResult many = runOrvane({"-q", "-j", "3", "-C", "many", "demand.in1", "region.fil"});
    ASSERT_EQ(many.exitStatus, 0) << many.output;

    int compared = 0;
    for (const auto& entry : fs::directory_iterator("one")) {
        std::string name = entry.path().filename().string();
        if (name == runLockFileName) continue; // holds the id of the run's process
        SCOPED_TRACE(name);
        ASSERT_TRUE(fileExists(fs::path("many") / name));
        if (name == "log.fil")
            EXPECT_EQ(logWithoutTimes(entry.path()), logWithoutTimes(fs::path("many") / name));
        else if (name == "run.json")
            // The record names the threads each run used, and nothing else
            // may differ.
            EXPECT_EQ(runRecordWithoutTimings(readFile(entry.path()), true),
                      runRecordWithoutTimings(readFile(fs::path("many") / name), true));
        else
            EXPECT_EQ(readFile(entry.path()), readFile(fs::path("many") / name));
        ++compared;
    }
    EXPECT_TRUE(fileExists("one/cov_all.15"));
    EXPECT_TRUE(fileExists("one/landarea.txt")) << "the example has an autonomous change";
    EXPECT_GT(compared, 40);
}

// What a run into an output folder writes is what the same run writes in
// place, byte for byte; the study folder is only read. Two such runs of one
// study go side by side.
TEST(EndToEnd, ARunIntoAnOutputFolderLeavesTheStudyAsItWasAndWritesTheBytesOfARunInPlace)
{
    WorkingDirectory dir;
    copyExample("in-place");
    copyExample("study");
    const std::map<std::string, std::string> example = outputsOf("study");
    ProcessResult inPlace = runOrvane({"-q", "-C", "in-place", "demand.in1", "region.fil"});
    ASSERT_EQ(inPlace.exitStatus, 0) << inPlace.output;

    // The study made read-only, as far as permissions go; a run as the
    // superuser could write there all the same, so what is in the folder is
    // compared too.
    for (const auto& entry : fs::directory_iterator("study"))
        fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions("study", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Two runs at once, one with a relative output folder (taken from the
    // study folder given with -C), one with an absolute one.
    const fs::path second = fs::absolute("second");
    ProcessResult runs[2];
    std::thread other([&] { runs[1] = runOrvane({"-q", "-C", "study", "--output", second.string(), "demand.in1",
                                                 "region.fil"}); });
    runs[0] = runOrvane({"-q", "-C", "study", "--output", "../first", "demand.in1", "region.fil"});
    other.join();
    fs::permissions("study", fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(outputsOf("study"), example) << "the study folder is only read";
    const std::map<std::string, std::string> placed = outputsOf("in-place");
    for (const auto& [folder, run] : {std::pair<const char*, ProcessResult&>{"first", runs[0]}, {"second", runs[1]}}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const std::map<std::string, std::string> written = outputsOf(folder);
        std::set<std::string> expected = {"age.0", "landarea.txt", "log.fil", "run.json", "sc1gr2.fil"};
        for (int year = 1; year <= 15; ++year) {
            expected.insert("cov_all." + std::to_string(year));
            expected.insert("age." + std::to_string(year));
        }
        std::set<std::string> names;
        for (const auto& entry : written) names.insert(entry.first);
        EXPECT_EQ(names, expected);
        for (const auto& [name, content] : written) {
            SCOPED_TRACE(name);
            ASSERT_EQ(placed.count(name), 1u);
            EXPECT_TRUE(content == placed.at(name));
        }
        // What the run in place holds besides is the example's inputs, the
        // changing driver's base file among them, which only the run in
        // place replaces.
        for (const auto& [name, content] : placed) {
            if (!written.count(name)) {
                EXPECT_EQ(example.count(name), 1u) << name;
            }
        }
    }
}

// An output folder that is the study folder spelt another way is the study
// folder: the run writes there as without --output, and nothing it reads,
// the base files of its changing drivers among them, is taken for the
// output of an earlier run.
TEST(EndToEnd, TheStudyFolderSpeltAnotherWayIsTheStudyFolder)
{
    WorkingDirectory dir;
    copyExample("reference");
    ProcessResult reference = runOrvane({"-q", "-C", "reference", "demand.in1", "region.fil"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.output;
    const fs::path alias = fs::absolute("alias");
    for (const std::string& output : std::vector<std::string>{".", "./", "../study", alias.string()}) {
        SCOPED_TRACE(output);
        fs::remove_all("study");
        fs::remove(alias);
        copyExample("study");
        fs::create_directory_symlink(fs::absolute("study"), alias);
        const ProcessResult run = runOrvane({"-q", "-C", "study", "--output", output, "demand.in1", "region.fil"});
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        for (const char* name : {"cov_all.15", "age.15", "sc1gr2.fil", "landarea.txt"})
            EXPECT_EQ(readFile(fs::path("study") / name), readFile(fs::path("reference") / name)) << name;
    }
}

TEST(EndToEnd, AnOutputFolderThatCannotBeMadeIsNamed)
{
    WorkingDirectory dir;
    copyExample("study");
    writeFile("study/taken", "a file\n");
    const ProcessResult run = runOrvane({"-q", "-C", "study", "--output", "taken/out", "demand.in1", "region.fil"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.output, "the output folder study/taken/out cannot be made")) << run.output;
    EXPECT_FALSE(fileExists("study/log.fil"));
}

TEST(EndToEnd, RunModesFromTheCommandLine)
{
    WorkingDirectory dir;
    copyExample("area");
    fs::current_path("area");

    // Calculate probability maps: the maps of the first year, then the end.
    ProcessResult calculate = runOrvane({"-q", "--calculate-probability-maps", "demand.in1", "region.fil"});
    ASSERT_EQ(calculate.exitStatus, 0) << calculate.output;
    EXPECT_TRUE(fileExists("prob1_4.1"));
    EXPECT_FALSE(fileExists("prob1_0.2"));
    EXPECT_FALSE(fileExists("cov_all.1"));

    // Prepare probability maps for every year; the meta-model run reads them.
    // From year 2 on, each year reads the land-use map of the year before,
    // which this mode does not write.
    for (int year = 1; year < 15; ++year) fs::copy_file("cov_all.0", "cov_all." + std::to_string(year));
    ProcessResult prepare = runOrvane({"-q", "demand.in1", "region.fil", "2"});
    ASSERT_EQ(prepare.exitStatus, 0) << prepare.output;
    EXPECT_TRUE(fileExists("prob1_0.15"));
    ProcessResult meta = runOrvane({"-q", "--meta-model", "demand.in1", "region.fil"});
    ASSERT_EQ(meta.exitStatus, 0) << meta.output << readFile("log.fil");
    EXPECT_TRUE(contains(readFile("log.fil"), "\n - lowest sc1gr number in conversion matrix is: 4\n"));

    // The file check, asked for on the command line.
    ProcessResult checked = runOrvane({"-q", "--file-check", "demand.in1", "region.fil"});
    ASSERT_EQ(checked.exitStatus, 0) << checked.output;
    const std::string checkedLog = readFile("log.fil");
    EXPECT_TRUE(contains(checkedLog, "\n\n-- Results of file check -- => no errors found in input files -\n\n"));
    EXPECT_EQ(checkedLog.find("Results of file check"), checkedLog.rfind("Results of file check"))
        << "a passed check is made in the first year only";

    // Influence maps only.
    std::string main1 = readFile("main.1");
    main1.replace(main1.find("\n1\n0\n0.05"), 3, "\n2\n");
    writeFile("main.1", main1);
    fs::remove("cov_all.1");
    ProcessResult influence = runOrvane({"-q", "demand.in1", "region.fil"});
    ASSERT_EQ(influence.exitStatus, 0) << influence.output;
    EXPECT_TRUE(fileExists("infl_4.0"));
    EXPECT_FALSE(fileExists("cov_all.1"));
    EXPECT_TRUE(endsWith(readFile("log.fil"), "\n influence calculations made"));
}

} // namespace
} // namespace orvane::test
