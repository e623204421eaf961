// Plans read and refused: every fault names the plan, and the line of the
// value to blame.

#include "orvane/ensemble.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Makes an empty folder under the system's temporary directory, named by the test and the process
// id so that two test processes never share one. remove_all first clears what an earlier run with
// the same id left there.
fs::path scratch(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / ("orvane-plan-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The first line of every plan below. It points at the example study by its full path, so a plan
// written in a scratch folder finds the study wherever that folder is.
const std::string study = "study = \"" + test::exampleStudy().string() + "\"\n";

} // namespace

TEST(Plan, ReadsEveryPartWithDefaults)
{
    const fs::path folder = scratch("parts");
    test::writeFile(folder / "plan.toml", study + R"(
seed = 11
replicates = 4
[[scenarios]]
name = "base"
demand = "demand.in1"
[[scenarios]]
name = "sticky"
demand = "demand.in1"
region = "region.fil"
set = { "elasticity.3" = 0.9, "year.end" = "2015" }
[vary]
seed = false
[vary.set]
"elasticity.1" = { uniform = [0.1, 0.5] }
"elasticity.0" = { triangular = [0.1, 0.2, 0.5] }
"elasticity.2" = { normal = [0.5, 0.1] }
"elasticity.4" = { list = [0.25, "0.5"] }
[observed]
map = "observed.5"
year = 2015
)");
    const EnsemblePlan plan = readPlan((folder / "plan.toml").string());
    // The study path is compared in lexically normal form, so a path with "." or ".." parts still
    // matches.
    EXPECT_EQ(plan.study, test::exampleStudy().lexically_normal().string());
    EXPECT_EQ(plan.output, (folder / "ensemble").string());
    EXPECT_EQ(plan.seed, 11u);
    EXPECT_EQ(plan.replicates, 4);
    EXPECT_EQ(plan.threads, 1);
    ASSERT_EQ(plan.scenarios.size(), 2u);
    EXPECT_EQ(plan.scenarios[0].region, "region.fil");
    // The inline set table holds one number and one string. Both come back as text: 0.9 becomes
    // "0.9", and "2015" stays "2015".
    ASSERT_EQ(plan.scenarios[1].set.size(), 2u);
    // Keys in the order of their names, whatever the order of the file.
    EXPECT_EQ(plan.scenarios[1].set[0].key, "elasticity.3");
    EXPECT_EQ(plan.scenarios[1].set[0].value, "0.9");
    EXPECT_EQ(plan.scenarios[1].set[1].value, "2015");
    EXPECT_FALSE(plan.varySeed);
    // The file lists elasticity.1, .0, .2 and .4, yet the varied keys come back sorted: .0
    // (triangular), .1 (uniform), .2 (normal), .4 (list).
    ASSERT_EQ(plan.varied.size(), 4u);
    EXPECT_EQ(plan.varied[0].key, "elasticity.0");
    EXPECT_EQ(plan.varied[0].distribution.kind, Distribution::Kind::triangular);
    EXPECT_EQ(plan.varied[1].distribution.kind, Distribution::Kind::uniform);
    EXPECT_EQ(plan.varied[2].distribution.kind, Distribution::Kind::normal);
    // The list mixes a number and a string, and both are kept as text.
    EXPECT_EQ(plan.varied[3].distribution.values, (std::vector<std::string>{"0.25", "0.5"}));
    ASSERT_TRUE(plan.observed);
    // The observed map is resolved against the plan's folder, not the working directory.
    EXPECT_EQ(plan.observed->map, (folder / "observed.5").string());
    EXPECT_EQ(plan.observed->year, 2015);
    // --output replaces the plan's folder, taken from the working directory.
    EXPECT_EQ(readPlan((folder / "plan.toml").string(), "/x/y").output, "/x/y");
}

TEST(Plan, FaultsNameThePlanAndTheLine)
{
    struct Case {
        const char* what;
        std::string text;
        const char* message;
        int line; // 0: no line
    };
    const std::string scenario = "[[scenarios]]\nname = \"a\"\ndemand = \"demand.in1\"\n";
    const std::vector<Case> cases = {
        {"no study", scenario, "names no study", 0},
        {"no scenario", study, "has no scenario", 0},
        {"unknown key", study + "replicate = 3\n" + scenario, "unknown key replicate", 2},
        {"replicates below 1", study + "replicates = 0\n" + scenario, "replicates = 0: must be from 1", 2},
        {"replicates as text", study + "replicates = \"3\"\n" + scenario, "replicates must be a whole number", 2},
        {"scenario without demand", study + "[[scenarios]]\nname = \"a\"\n", "scenario a needs demand", 2},
        {"two scenarios of one name", study + scenario + scenario, "two scenarios are named a", 5},
        {"a name that is a path", study + "[[scenarios]]\nname = \"../a\"\ndemand = \"d\"\n", "a name is made of", 2},
        {"unknown distribution", study + scenario + "[vary.set]\n\"elasticity.1\" = { beta = [1, 2] }\n",
         "unknown distribution beta", 6},
        {"uniform upside down", study + scenario + "[vary.set]\n\"elasticity.1\" = { uniform = [0.5, 0.1] }\n",
         "LOW is above its HIGH", 6},
        {"normal with two sds", study + scenario + "[vary.set]\n\"elasticity.1\" = { normal = [0.5] }\n",
         "normal = [MEAN, SD]", 6},
        {"an unknown key of main.1", study + scenario + "[vary.set]\n\"elasticity\" = { uniform = [0, 1] }\n",
         "elasticity", 6},
        {"observed without year", study + scenario + "[observed]\nmap = \"o.5\"\n", "needs year", 5},
        {"calibration without observed map",
         study + scenario + "[calibrate]\nkeys = { \"elasticity.1\" = { range = [0, 1] } }\n", "needs [observed]", 5},
        {"calibration range upside down",
         study + scenario + "[observed]\nmap = \"o\"\nyear = 2015\n[calibrate]\nkeys = { \"elasticity.1\" = { range = [1, 0] } }\n",
         "LOW must be below its HIGH", 9},
        {"unknown objective",
         study + scenario + "[observed]\nmap = \"o\"\nyear = 2015\n[calibrate]\nobjective = \"luck\"\nkeys = { \"elasticity.1\" = { range = [0, 1] } }\n",
         "unknown objective luck", 9},
        {"not TOML", study + "replicates = = 3\n", "", 0},
    };
    const fs::path folder = scratch("faults");
    // Every case rewrites the same plan file. A readPlan that returns is a failure, and an
    // exception of any other type ends the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "plan.toml";
        test::writeFile(file, c.text);
        try {
            readPlan(file.string());
            ADD_FAILURE() << "taken";
        } catch (const StudyError& error) {
            EXPECT_TRUE(test::contains(error.what(), file.string())) << error.what();
            EXPECT_TRUE(test::contains(error.what(), c.message)) << error.what();
            EXPECT_EQ(error.file, file.string());
            if (c.line) {
                ASSERT_TRUE(error.line.has_value()) << error.what();
                EXPECT_EQ(*error.line, c.line) << error.what();
            }
        }
    }
    // A plan file that does not exist is refused with the same error type.
    EXPECT_THROW(readPlan((folder / "none.toml").string()), StudyError);
}
