// Whole runs of orvane-run on small study areas, checked against maps and
// log lines worked out by hand.

#include "run/RunLock.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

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

// The bundled example, run into a copy of its folder.
fs::path copyExample(const std::string& name)
{
    fs::copy(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic", name, fs::copy_options::recursive);
    return name;
}

// The log without its two lines of clock times.
std::string logWithoutTimes(const fs::path& file)
{
    return std::regex_replace(readFile(file), std::regex(R"(at: [ 0-9:.]+ --)"), "at: -");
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
        else
            EXPECT_EQ(readFile(entry.path()), readFile(fs::path("many") / name));
        ++compared;
    }
    EXPECT_TRUE(fileExists("one/cov_all.15"));
    EXPECT_TRUE(fileExists("one/landarea.txt")) << "the example has an autonomous change";
    EXPECT_GT(compared, 40);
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
    EXPECT_TRUE(contains(readFile("log.fil"), "\n20002\t"));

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
