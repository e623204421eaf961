#include "engine/Diagnosis.h"
#include "run/InputCheck.h"
#include "run/NoSolutionReport.h"
#include "run/Simulation.h"

#include "model/Log.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::test {
namespace {

// Study areas of 3 x 4 cells, two types, each drawn to show one reason why a
// year has no solution. The ranges below are counted by hand from the maps.
//
// Land use of every case but the oscillating one: type 0 in the left half,
// type 1 in the right half, 6 cells (6 ha) each.
struct Cause {
    const char* name;
    StudyArea area;
    // Expected range of the first year per type, from the drawing.
    double smallest[2];
    double largest[2];
    // The warning of the first year (2001) and the cause of type `type` in
    // the diagnosis.
    const char* warning;
    int type;
    const char* cause;
};

std::string withItem(std::string main1, const std::string& from, const std::string& to)
{
    main1.replace(main1.find(from), from.size(), to);
    return main1;
}

std::vector<Cause> causes()
{
    std::vector<Cause> list;
    {
        // allow.txt forbids type 0 to become type 1: type 1 keeps its own 6
        // cells at most, and the 6 cells of type 0 can take type 0 alone.
        Cause c{"demand above its range through allow.txt", {}, {6, 0}, {12, 6},
                "year 2001: demand for type 1 9 ha exceeds the 6 ha that may hold it: 6 ha of cells forbid the "
                "conversion in allow.txt",
                1, "the map cannot hold its demand: at most 6 ha may take it this year"};
        c.area.allow = "1 0\n1 1\n";
        c.area.demand = "2\n6 6\n3 9\n3 9\n";
        list.push_back(c);
    }
    {
        // Conversion 0 -> 1 zoned by driving factor 2, which is 0 in four of
        // the six type-0 cells: type 1 may take 6 + 2 cells; those four
        // cells can hold type 0 alone.
        Cause c{"demand above its range through zoning by a driving factor", {}, {4, 0}, {12, 8},
                "year 2001: demand for type 1 11 ha exceeds the 8 ha that may hold it: 4 ha are zoned out by "
                "driving factor 2 (value 0 in sc1gr2)",
                1, "the map cannot hold its demand: at most 8 ha may take it this year"};
        c.area.main1 = withItem(c.area.main1, "2 1 2 1\n", "2 1 2 3\n");
        c.area.allow = "1 2\n1 1\n";
        c.area.demand = "2\n6 6\n1 11\n1 11\n";
        list.push_back(c);
    }
    {
        // Type 1 at elasticity 1 with a growing demand holds its 6 cells:
        // at least 6 ha stay type 1, and type 0 can have only its own cells.
        Cause c{"demand below its range through elasticity-1 holds", {}, {0, 6}, {6, 12},
                "year 2001: demand for type 1 4 ha is below the 6 ha that must keep it: 6 ha are held at "
                "elasticity 1",
                1, "the map cannot shrink it to its demand: at least 6 ha must keep it this year"};
        c.area.main1 = withItem(c.area.main1, "0.5 0.5\n", "0.5 1.0\n");
        c.area.demand = "2\n9 3\n8 4\n8 4\n";
        list.push_back(c);
    }
    {
        // Demands of 7 + 7 ha on 12 ha. Absolute limits 0.5 on average and 1
        // per type: together the two deviations may add to 2 x 0.5 = 1 ha.
        Cause c{"demands that do not add up to the area", {}, {0, 0}, {12, 12},
                "year 2001: the demands add up to 14 ha but the cells they share hold 12 ha; the deviation limits "
                "accept a difference of at most 1 ha",
                0, "the demands add up to 14 ha but the study area holds 12 ha, so some type must miss its demand"};
        c.area.main1 = withItem(c.area.main1, "0 0.5 1\n", "1 0.5 1\n");
        c.area.demand = "2\n6 6\n7 7\n7 7\n";
        list.push_back(c);
    }
    {
        // Cells of 4 ha, absolute limits of 1: a demand of 26 ha lies 2 ha
        // from 24 and from 28, the nearest whole numbers of cells.
        Cause c{"absolute limit below the cell area", {}, {0, 0}, {48, 48},
                "year 2001: no whole number of cells meets the demand for type 0, 26 ha, within the deviation "
                "limits (1 (absolute), 1 ha either side): they are finer than one cell of 4 ha; an absolute limit "
                "below the cell area is met only by a demand that is a multiple of the cell area",
                0, "the deviation limit is finer than one cell of 4 ha: no whole number of cells meets its demand"};
        c.area.main1 = withItem(withItem(c.area.main1, "1.0 1000 2000\n", "4.0 1000 2000\n"), "0 0.5 1\n",
                                "1 1 1\n");
        c.area.demand = "2\n24 24\n26 22\n26 22\n";
        list.push_back(c);
    }
    return list;
}

TEST(Diagnosis, EachDrawnCauseIsFoundBeforeThePassesAndNamedAtTheEnd)
{
    for (const Cause& c : causes()) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        c.area.write();
        // Driving factor 2 of the zoning case, 0 in four type-0 cells; the
        // other cases do not read it.
        writeFile("sc1gr1.fil", "0 0 0 0\n0 0 0 0\n0 0 0 0\n");
        writeFile("sc1gr2.fil", "0 0 1 1\n0 0 1 1\n1 1 1 1\n");

        // The bounds of the first year, with no file written.
        ModelState checked;
        RecordingObserver checking;
        const InputCheck check = checkInputs(checked, studyInputs(), checking);
        ASSERT_EQ(check.years.size(), 2u);
        const YearBounds& first = check.years[0];
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(first.demandType[t].smallest, c.smallest[t]) << "type " << t;
            EXPECT_EQ(first.demandType[t].largest, c.largest[t]) << "type " << t;
        }
        EXPECT_FALSE(first.feasible());
        EXPECT_EQ(exitStatusOf(check), exitNoSolution);
        EXPECT_FALSE(fileExists(logFileName)) << "the check writes no log";
        EXPECT_FALSE(fileExists("age.0")) << "the check writes no drawn ages";

        // The run warns at the start of the year and explains the ending.
        ModelState s;
        RecordingObserver observer;
        const RunOutcome ended = runSimulation(s, studyInputs(), observer);
        ASSERT_EQ(ended.ending, RunEnding::noSolution);
        EXPECT_TRUE(observer.recorded(std::string("warning ") + c.warning)) << testing::PrintToString(observer.events);
        EXPECT_EQ(ended.diagnosisFile, diagnosisFileName);
        EXPECT_EQ(readFile(diagnosisFileName), ended.diagnosis);
        EXPECT_TRUE(contains(ended.diagnosis, "Diagnosis of year 2001 (year index 1)")) << ended.diagnosis;
        EXPECT_TRUE(contains(ended.diagnosis, std::string("  ") + c.warning + "\n")) << ended.diagnosis;
        const std::string typeLine = "  type " + std::to_string(c.type) + ": demand ";
        const std::size_t at = ended.diagnosis.find(typeLine);
        ASSERT_NE(at, std::string::npos) << ended.diagnosis;
        const std::size_t causeAt = ended.diagnosis.find("likely cause: ", at);
        ASSERT_NE(causeAt, std::string::npos);
        EXPECT_EQ(ended.diagnosis.substr(causeAt + 14, std::string(c.cause).size()), c.cause) << ended.diagnosis;

        const std::string log = readFile(logFileName);
        EXPECT_TRUE(contains(log, "\n WARNING: " + std::string(c.warning) + "\n"));
        EXPECT_TRUE(endsWith(log, "\n" + ended.diagnosis + "\nERROR: no solution; program terminated"))
            << log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
    }
}

// Twelve cells with the same suitability everywhere move together: every
// pass gives all of them to one type, so type 0 has 0 or 12 ha and never
// its demand of 6, though the bounds (0 to 12 ha, a whole number of cells)
// allow it.
TEST(Diagnosis, CellsOfEqualScoreMakeTheBalancingOscillate)
{
    WorkingDirectory dir;
    StudyArea area;
    area.landUse = "0 0 0 0\n0 0 0 0\n0 0 0 0\n";
    area.driver0 = "0.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5\n";
    area.main1 = withItem(area.main1, "0.5 0.5\n", "0 0\n");
    area.main1 = withItem(area.main1, "0 0\n1 5\n", "-2 0\n1 5\n"); // no iteration lines in the log
    area.demand = "2\n12 0\n6 6\n6 6\n";
    area.write();

    ModelState checked;
    RecordingObserver checking;
    const InputCheck check = checkInputs(checked, studyInputs(), checking);
    ASSERT_EQ(check.years.size(), 2u);
    EXPECT_TRUE(check.feasible()) << inputCheckTable(checked, checked, check);
    EXPECT_EQ(check.years[0].demandType[0].smallest, 0.0);
    EXPECT_EQ(check.years[0].demandType[0].largest, 12.0);

    ModelState s;
    RecordingObserver observer;
    const RunOutcome ended = runSimulation(s, studyInputs(), observer);
    ASSERT_EQ(ended.ending, RunEnding::noSolution);
    EXPECT_EQ(observer.count("warning"), 0) << "nothing in the bounds forbids the year";
    EXPECT_TRUE(contains(ended.diagnosis, "no pass within the deviation limits after 20000 passes")) << ended.diagnosis;
    EXPECT_TRUE(contains(ended.diagnosis, "  type 0: demand 6 ha, allocated ")) << ended.diagnosis;
    EXPECT_TRUE(contains(ended.diagnosis, "range 0 ha to 12 ha; deviation oscillating between -6 ha and +6 ha over "
                                          "the last 64 passes"))
        << ended.diagnosis;
    EXPECT_TRUE(contains(ended.diagnosis, "likely cause: the balancing flips its cells between 0 ha and 12 ha"))
        << ended.diagnosis;
}

// The history holds the last 64 passes in order, however many were made.
TEST(Diagnosis, PassHistoryKeepsTheLastPassesInOrder)
{
    Parameters p;
    p.numLandUseTypes = 2;
    YearState year;
    year.yearIndex = 1;
    PassHistory history;
    for (int pass = 1; pass <= 100; ++pass) {
        year.allocatedArea[1][0] = pass;
        year.allocatedArea[1][1] = -pass;
        history.record(p, year);
    }
    EXPECT_EQ(history.passes(), 100);
    ASSERT_EQ(history.held(), PassHistory::capacity);
    for (int i = 0; i < history.held(); ++i) {
        EXPECT_EQ(history.area(i, 0), 37 + i);
        EXPECT_EQ(history.area(i, 1), -(37 + i));
    }
    history.clear();
    EXPECT_EQ(history.held(), 0);
}

// Trends over the passes held, from a sequence of areas of type 0 against
// a demand of 10 ha on 1-ha cells, absolute limits of 0.5.
TEST(Diagnosis, TrendOfTheDeviationOverTheLastPasses)
{
    struct Case {
        const char* name;
        std::vector<double> areas;
        DeviationTrend trend;
        int resets;
        const char* cause;
    };
    const Case cases[] = {
        {"coming closer", {20, 18, 16, 15, 14, 13, 12, 11}, DeviationTrend::shrinking, 0, "it was still coming closer"},
        {"stuck", {13, 13, 13, 13, 13, 13}, DeviationTrend::stuck, 0, "its area no longer changes"},
        {"stuck with resets", {13, 13, 13, 13, 13, 13}, DeviationTrend::stuck, 40, "its iteration variable passed"},
        {"two values", {4, 16, 4, 16, 4, 16, 4, 16}, DeviationTrend::oscillating, 0, "the balancing flips its cells"},
        {"met at the end", {12, 11, 10}, DeviationTrend::withinLimits, 0, "none: it meets its demand"},
        {"moving without coming closer", {12, 8, 13, 7, 11, 6, 14, 9}, DeviationTrend::wandering, 0,
         "its area moves without coming closer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameters p;
        p.numLandUseTypes = 2;
        p.demandTypeOf[1] = 1;
        p.cellArea = 1.0;
        p.iterationMode = 1;
        p.maxAverageDeviation = 0.5f;
        p.maxIndividualDeviation = 0.5f;
        p.startYear = 2000;
        Tables tables;
        tables.demand[0][0][1] = 10.0;
        tables.demand[0][1][1] = 10.0;
        YearState year;
        year.yearIndex = 1;
        year.iterationVariableResets[0][0] = c.resets;
        YearBounds bounds;
        bounds.yearIndex = 1;
        bounds.calendarYear = 2001;
        bounds.demandType[0].types = 1u;
        bounds.demandType[1].types = 2u;
        PassHistory history;
        for (double area : c.areas) {
            year.allocatedArea[1][0] = area;
            year.allocatedArea[1][1] = 20.0 - area;
            history.record(p, year);
        }
        RunResources resources;
        const Diagnosis diagnosis = diagnoseNoSolution(p, tables, year, bounds, history, resources, false);
        ASSERT_EQ(diagnosis.types.size(), 2u);
        EXPECT_EQ(diagnosis.types[0].trend, c.trend) << trendName(diagnosis.types[0].trend);
        EXPECT_EQ(diagnosis.types[0].allocated, c.areas.back());
        EXPECT_EQ(diagnosis.types[0].cause.rfind(c.cause, 0), 0u) << diagnosis.types[0].cause;
    }
}

} // namespace
} // namespace orvane::test
