// orvane-run --set and --seed: items of main.1 and the generator's seed
// given for one run.

#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

// The files a run of the study area writes, with log.fil without the lines
// of the start and end times and the line of the overrides.
std::map<std::string, std::string> runOutputs()
{
    std::map<std::string, std::string> outputs;
    for (const char* name : {"cov_all.1", "cov_all.2", "age.0", "age.1", "age.2"})
        outputs[name] = fileExists(name) ? readFile(name) : "(none)";
    std::istringstream log(readFile("log.fil"));
    std::string line, rest;
    while (std::getline(log, line))
        if (line.rfind("-- ", 0) != 0 && line.rfind(" parameters set for this run: ", 0) != 0) rest += line + "\n";
    outputs["log.fil"] = rest;
    return outputs;
}

std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A run with --set KEY=VALUE gives what a run gives whose main.1 holds the
// value: the same maps and the same log, the line of the overrides apart;
// main.1 stays as it was.
TEST(RunParameters, SetIsAsIfMainOneHeldTheValue)
{
    struct Case {
        std::vector<std::string> sets;
        const char* from; // the text of main.1 the sets stand for
        const char* to;
    };
    // StudyArea's main.1: 2 types, elasticities 0.5 0.5, iteration mode 0
    // with limits 0.5 and 1, years 2000 to 2002, random ages up to 5.
    const Case cases[] = {
        {{"iteration.mode=1"}, "0 0.5 1\n", "1 0.5 1\n"},                      // a whole number
        {{"elasticity.1=0.8"}, "0.5 0.5\n", "0.5 0.8\n"},                      // a decimal of a type
        {{"year.end=2001"}, "2000 2002\n", "2000 2001\n"},                     // a year
        {{"max.age=2", "max.average.deviation=0.25"}, "0 0.5 1\n2000 2002\n0\n0 0\n1 5\n",
         "0 0.25 1\n2000 2002\n0\n0 0\n1 2\n"},                                  // two at once
        {{"elasticity.0=0.1", "elasticity.0=0.9"}, "0.5 0.5\n", "0.9 0.5\n"},  // the last one counts
    };
    std::map<std::string, std::string> plain;
    {
        WorkingDirectory dir;
        StudyArea().write();
        ASSERT_EQ(runOrvane({"-q", "demand.in1", "region.fil"}).exitStatus, 0);
        plain = runOutputs();
    }
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"-q"};
        std::string listed;
        for (const std::string& set : c.sets) {
            arguments.insert(arguments.end(), {"--set", set});
            listed += (listed.empty() ? "" : ", ") + set;
        }
        arguments.insert(arguments.end(), {"demand.in1", "region.fil"});
        SCOPED_TRACE(listed);

        std::map<std::string, std::string> reference;
        {
            WorkingDirectory dir;
            StudyArea area;
            area.main1 = edited(area.main1, c.from, c.to);
            area.write();
            const ProcessResult run = runOrvane({"-q", "demand.in1", "region.fil"});
            ASSERT_EQ(run.exitStatus, 0) << run.output;
            reference = runOutputs();
        }
        WorkingDirectory dir;
        StudyArea().write();
        const ProcessResult run = runOrvane(arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(runOutputs(), reference);
        EXPECT_NE(runOutputs()["log.fil"], plain["log.fil"]) << "the value made no difference";
        EXPECT_EQ(readFile("main.1"), StudyArea().main1);
        const std::string log = readFile("log.fil");
        EXPECT_TRUE(contains(log, " region file used: region.fil\n parameters set for this run: " + listed +
                                      "\n number of cover types: 2\n"))
            << log;
    }
}

// Without --set the log has no line of overrides (and is as it was:
// EndToEnd pins its bytes).
TEST(RunParameters, NoLineOfOverridesWithoutSet)
{
    WorkingDirectory dir;
    StudyArea().write();
    ASSERT_EQ(runOrvane({"-q", "demand.in1", "region.fil"}).exitStatus, 0);
    EXPECT_FALSE(contains(readFile("log.fil"), "parameters set for this run"));
}

// A key that names no item, a value that is not what the item holds, an
// index beyond the study's types and a value main.1 lacks are wrong command
// lines that name the key; nothing is run or written. A value the model
// cannot use is refused as the same value in main.1 is.
TEST(RunParameters, SetRefusals)
{
    struct Case {
        const char* set;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"frob=1", 64, "--set frob=1: no item of main.1 has the key frob"},
        {"elasticity.1=x", 64, "--set elasticity.1=x: x is not a number"},
        {"year.end=2001.5", 64, "--set year.end=2001.5: 2001.5 is not an integer"},
        {"elasticity.2=0.5", 64, "--set elasticity.2=0.5: no land-use type 2 in this run (0 to 1)"},
        {"elasticity=0.5", 64, "--set elasticity=0.5: elasticity needs .N, the land-use type, from 0"},
        {"elasticity.one=0.5", 64, "--set elasticity.one=0.5: one is no index"},
        {"year.end", 64, "--set needs KEY=VALUE, not year.end"},
        {"=1", 64, "--set =1: no item of main.1 has the key "},
        {"changing.driver.1=0", 64, "--set changing.driver.1=0: no changing driver 1 in this run (it has none)"},
        {"location.specific.switch=1", 64,
         "main.1 holds no location.specific.weight.0 for this run; give it with --set location.specific.weight.0="},
        {"types=3", 64, "main.1 holds no demand.type.2 for this run"},
        {"demand.type.1=12", 1, "demand type 12 of land-use type 1 outside 0 to 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        WorkingDirectory dir;
        StudyArea().write();
        const ProcessResult run = runOrvane({"--set", c.set, "demand.in1", "region.fil"});
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        EXPECT_EQ(readFile("main.1"), StudyArea().main1);
        EXPECT_FALSE(fileExists("cov_all.1"));
        if (c.status == 64) {
            EXPECT_TRUE(contains(run.output, "usage: orvane-run")) << run.output;
            EXPECT_FALSE(fileExists("log.fil"));
        } else {
            EXPECT_TRUE(contains(readFile("log.fil"), "ERROR in main.1: demand type 12 of land-use type 1"));
        }
    }
}

// The values an item brings in are taken when given: the location-specific
// weights that main.1 leaves out with its switch off.
TEST(RunParameters, ValuesAnItemBringsIn)
{
    WorkingDirectory dir;
    StudyArea().write();
    const ProcessResult run = runOrvane({"-q", "--set", "location.specific.switch=1", "--set",
                                         "location.specific.weight.1=0.25", "--set", "location.specific.weight.0=0.5",
                                         "demand.in1", "region.fil"});
    // The study has no location-specific layers: the run reads the ones
    // the override switched on.
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string log = readFile("log.fil");
    EXPECT_TRUE(contains(log, " location specific addition: on, weights: 0.50 0.25 \nseed for iteration:")) << log;
    EXPECT_TRUE(contains(log, "locspec0.fil")) << log;
}

// --seed N seeds the run's generator: the default is the generator's own
// seed (5489), the same seed gives the same bytes and another one other
// random initial ages.
TEST(RunParameters, SeedOfTheRun)
{
    auto runWith = [](std::vector<std::string> seed) {
        WorkingDirectory dir;
        StudyArea area;
        // Ages drawn up to 100 over the 12 cells: two seeds that drew the
        // same map would be a fault, not chance.
        area.main1 = edited(area.main1, "1 5\n", "1 100\n");
        area.write();
        seed.insert(seed.begin(), "-q");
        seed.insert(seed.end(), {"demand.in1", "region.fil"});
        const ProcessResult run = runOrvane(seed);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        return runOutputs();
    };
    const auto plain = runWith({});
    EXPECT_EQ(runWith({"--seed", "5489"}), plain);
    const auto seven = runWith({"--seed", "7"});
    EXPECT_EQ(runWith({"--seed=7"}), seven);
    EXPECT_NE(seven.at("age.0"), plain.at("age.0"));
    const auto eight = runWith({"--seed", "8"});
    EXPECT_NE(eight.at("age.0"), seven.at("age.0"));
    EXPECT_EQ(runWith({"--seed", "4294967295"}).at("log.fil"), plain.at("log.fil"));

    for (const char* wrong : {"x", "-1", "4294967296", "7.5", ""}) {
        SCOPED_TRACE(wrong);
        WorkingDirectory dir;
        StudyArea().write();
        const ProcessResult run = runOrvane({"--seed", wrong, "demand.in1", "region.fil"});
        EXPECT_EQ(run.exitStatus, 64);
        EXPECT_TRUE(contains(run.output, "--seed needs a whole number from 0 to 4294967295")) << run.output;
        EXPECT_FALSE(fileExists("log.fil"));
    }
}

} // namespace
} // namespace orvane::test
