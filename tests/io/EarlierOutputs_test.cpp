// What a run clears before it writes: the outputs of an earlier run, never
// a file it reads.

#include "io/EarlierOutputs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

enum class Mode { ordinary, calculate, prepare, metaModel };

// Sets the flag of the chosen mode and clears the other two; ordinary clears all three.
RunModes modesOf(Mode mode)
{
    RunModes modes;
    modes.calculateProbabilityMode = mode == Mode::calculate;
    modes.prepareProbabilityMode = mode == Mode::prepare;
    modes.metaModelMode = mode == Mode::metaModel;
    return modes;
}

TEST(EarlierOutputs, EveryOutputOfAnEarlierRunAndNothingElse)
{
    // The inputs of a study, and names close to those of outputs that no run
    // writes: none of them is ever cleared.
    const std::vector<std::string> kept = {
        "main.1",        "cov_all.0",    "cov_all.0.tif",  "cov_all.prj",   "age.0",           "age.0.tif",
        "age.prj",       "sc1gr0.fil",   "sc1gr0.1",       "sc1gr0.prj",    "demand.in1",      "region.fil",
        "alloc1.reg",    "alloc2.reg",   "allow.txt",      "neighmat.txt",  "locspec0.fil",    "types.csv",
        "log.fil",       "cov_all.01x",  "cov_all.1.tiff", "cov_all.1.bak", "mycov_all.1",     "landarea.txt.old",
        "error.txt",     "error2460.txt", "errors.txt",    "prob1_a.1",     "infl_0.1.txt",    "notes.txt"};
    // Outputs: in every mode unless the mode reads them.
    struct Output {
        const char* name;
        bool keptWhenPreparing; // read by a run that prepares probability maps
        bool keptInMetaModel;   // read by a meta-model run
    };
    // cov_all.15 and prob1_9.100 show years of several digits; the .tif, .tif.aux.xml and .prj
    // forms go with the map they belong to.
    const Output outputs[] = {
        {"cov_all.1", true, false},           {"cov_all.15", true, false},
        {"cov_all.3.tif", true, false},       {"cov_all.3.tif.aux.xml", true, false},
        {"age.1", true, false},               {"age.12.tif", true, false},
        {"prob1_0.1", false, true},           {"prob1_9.100", false, true},
        {"prob1_2.4.tif", false, true},       {"prob1_2.prj", false, true},
        {"infl_0.0", false, false},           {"infl_3.7.tif", false, false},
        {"infl_3.prj", false, false},         {"landarea.txt", false, false},
        {"diagnosis.txt", false, false},      {"error 905.txt", false, false},
        {"error1430.txt", false, false},      {"error2359.txt", false, false},
    };
    // The same files are set up and cleared once per mode, each time in a fresh directory.
    for (const Mode mode : {Mode::ordinary, Mode::calculate, Mode::prepare, Mode::metaModel}) {
        SCOPED_TRACE(int(mode));
        WorkingDirectory dir;
        // The kept names include near misses: other extensions (.01x, .tiff, .bak), a prefix
        // (mycov_all), a suffix (.old). error2460.txt stays while error1430.txt and error2359.txt
        // go, so the number after "error" decides, not its presence.
        for (const std::string& name : kept) writeFile(name, "kept\n");
        for (const Output& output : outputs) writeFile(output.name, "an earlier run's\n");
        // A directory under a land-use output name stays, and earlierOutputs does not list it.
        fs::create_directory("cov_all.7");
        std::set<std::string> expected;
        for (const Output& output : outputs) {
            // An output is kept only when the mode reads it: land-use and age maps when preparing
            // probability maps, probability maps in a meta-model run.
            const bool keep = (mode == Mode::prepare && output.keptWhenPreparing) ||
                              (mode == Mode::metaModel && output.keptInMetaModel);
            if (!keep) expected.insert(output.name);
        }
        // Compared as sets, so the order of the names does not count.
        const std::vector<std::string> found = earlierOutputs(modesOf(mode), ".");
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);

        ModelState state;
        // Only the RunModes part of the state is set; the rest keeps its defaults.
        static_cast<RunModes&>(state) = modesOf(mode);
        clearEarlierOutputs(state, state);
        for (const std::string& name : kept) EXPECT_EQ(readFile(name), "kept\n") << name;
        for (const Output& output : outputs)
            EXPECT_EQ(fileExists(output.name), expected.count(output.name) == 0) << output.name;
        EXPECT_TRUE(fs::is_directory("cov_all.7"));
    }
}

TEST(EarlierOutputs, TheFilesTheFrontEndNamesStayWhateverTheirNames)
{
    WorkingDirectory dir;
    // The input file names stated below take precedence over the output names they match.
    writeFile("landarea.txt", "a demand file of an odd name\n");
    writeFile("cov_all.4", "a region map of an odd name\n");
    fs::create_symlink("cov_all.4", "age.9");
    writeFile("diagnosis.txt", "an earlier run's\n");
    ModelState state;
    state.demandFileName = "landarea.txt";
    // The leading ./ still identifies the file cov_all.4.
    state.regionFileName = "./cov_all.4";
    clearEarlierOutputs(state, state);
    EXPECT_TRUE(fileExists("landarea.txt"));
    EXPECT_TRUE(fileExists("cov_all.4"));
    // A link to an input is the input under another name.
    EXPECT_TRUE(fs::is_symlink("age.9"));
    // An output name that the state does not give as an input is cleared as usual.
    EXPECT_FALSE(fileExists("diagnosis.txt"));
}

} // namespace
} // namespace orvane::test
