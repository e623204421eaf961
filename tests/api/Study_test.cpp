// What the library interface tells of a study and of a run's record
// (orvane/orvane.h), against the files the tests write.

#include "orvane/orvane.h"

#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using test::WorkingDirectory;
using test::writeFile;

TEST(StudyDescription, FromMainParametersAndTypes)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    writeFile("types.csv", "code,name,colour\n0,open,#ffff00\n1,wood,#008000\n");
    const StudyDescription study = Study(".").describe();
    EXPECT_EQ(study.rows, 3);
    EXPECT_EQ(study.columns, 4);
    EXPECT_DOUBLE_EQ(study.cellArea, 1.0);
    EXPECT_DOUBLE_EQ(study.cellSize, 100.0); // one hectare
    EXPECT_DOUBLE_EQ(study.west, 1000.0);
    EXPECT_DOUBLE_EQ(study.south, 2000.0);
    EXPECT_EQ(study.startYear, 2000);
    EXPECT_EQ(study.endYear, 2002);
    // main.1's line "0 0.5 1": the iteration mode, then the two limits.
    EXPECT_DOUBLE_EQ(study.averageLimit, 0.5);
    EXPECT_DOUBLE_EQ(study.largestLimit, 1.0);
    ASSERT_EQ(study.types.size(), 2u);
    EXPECT_EQ(study.types[0].code, 0);
    EXPECT_EQ(study.types[0].name, "open");
    EXPECT_EQ(study.types[0].colour, 0xffff00u);
    EXPECT_EQ(study.types[1].name, "wood");
    EXPECT_EQ(study.types[1].colour, 0x008000u);
}

TEST(StudyDescription, BadInputsNamed)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    writeFile("types.csv", "code,name,colour\n0,open,#ffff00\n0,again,#008000\n");
    try {
        Study(".").describe();
        FAIL();
    } catch (const StudyError& error) {
        EXPECT_EQ(error.file, "types.csv") << error.what();
    }
    writeFile("main.1", "2 1 2 1\n3 x\n");
    try {
        Study(".").describe();
        FAIL();
    } catch (const StudyError& error) {
        EXPECT_EQ(error.file, "main.1") << error.what();
    }
}

// types.csv names the types it lists; the others keep "type N" and a colour
// of their own, one apart from the other.
TEST(LandUseTypes, NamedOrDefault)
{
    WorkingDirectory directory;
    writeFile("types.csv", "code,name,colour\n1,wood,#008000\n");
    const std::vector<LandUseType> types = landUseTypes(".", 3);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].name, "type 0");
    EXPECT_EQ(types[1].name, "wood");
    EXPECT_EQ(types[1].colour, 0x008000u);
    EXPECT_EQ(types[2].name, "type 2");
    EXPECT_NE(types[0].colour, types[2].colour);
    EXPECT_THROW(landUseTypes(".", limits::landUseTypes + 1), StudyError);
    try {
        landUseTypes(".", 1);
        FAIL();
    } catch (const StudyError& error) {
        EXPECT_EQ(error.file, "types.csv") << error.what();
    }
}

// The demand of each year, summed over the regions: the file of two regions
// read against its own sums.
TEST(StudyDemand, SummedOverTheRegions)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    writeFile("demand.in1", "2\n6 6\n7 5\n8 4\n");
    EXPECT_EQ(Study(".").demand("demand.in1"),
              (std::vector<std::vector<double>>{{6, 6}, {7, 5}, {8, 4}}));
    EXPECT_THROW(Study(".").demand("demand.in9"), StudyError);
}

TEST(RunRecord, TellsItsInputs)
{
    WorkingDirectory directory;
    test::StudyArea().write();
    RunOptions options = test::runOptionsInto("out");
    options.set = {{"year.end", "2001"}};
    const RunResult result = Study(".").run(options);
    ASSERT_EQ(result.ending, Ending::completed) << result.message;
    for (const RunResult& run : {result, openRun("out")}) {
        EXPECT_EQ(run.demand, "demand.in1");
        EXPECT_EQ(run.region, "region.fil");
        EXPECT_EQ(run.mode, "simulation");
        EXPECT_EQ(run.studyFolder, ".");
        EXPECT_EQ(run.started.size(), std::string("2026-12-15T22:31:00+0000").size()) << run.started;
        EXPECT_DOUBLE_EQ(run.parameters.at("types"), 2.0);
        EXPECT_DOUBLE_EQ(run.parameters.at("year.start"), 2000.0);
        // The setting applied.
        EXPECT_DOUBLE_EQ(run.parameters.at("year.end"), 2001.0);
    }
}

} // namespace
} // namespace orvane
