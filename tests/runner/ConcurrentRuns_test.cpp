// Two runs of two different studies started at once on two threads of one
// process, each with its own state and its own number of threads, write the
// bytes that the same runs write when orvane-run makes them in processes of
// their own: nothing a run uses is shared with another run.

#include "run/RunLock.h"
#include "run/Simulation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;


// A study, and how it is run.
struct Study {
    std::string name;
    // Inputs as GeoTIFFs in this reference system, GeoTIFF outputs beside
    // the text grids; none: the example's text grids.
    std::optional<std::string> geoTiffs;
    // The reference system given for the run (--crs); "" for none.
    std::string crs;
    std::optional<std::uint32_t> seed;
    int threads;
};

// An observer that holds its run, once the inputs are loaded, until the
// other run has loaded its own: the years of the two runs are made at the
// same time, whichever thread starts first. A run that ends before it
// arrives leaves the meeting, so that the other does not wait for it.
class MeetingObserver : public RecordingObserver {
public:
    explicit MeetingObserver(std::barrier<>& meeting) : meeting_(meeting) {}
    void inputsLoaded() override
    {
        RecordingObserver::inputsLoaded();
        arrived_ = true;
        meeting_.arrive_and_wait();
    }
    void leave()
    {
        if (!arrived_) meeting_.arrive_and_drop();
    }

private:
    std::barrier<>& meeting_;
    bool arrived_ = false;
};

TEST(ConcurrentRuns, TwoStudiesRunAtOnceInOneProcessWriteTheBytesOfSeparateProcesses)
{
    WorkingDirectory dir;
    const bool gdal = gdalToolsPresent();
    // Two studies that differ: another seed of the generator draws other
    // initial ages, and the second is in another reference system than the
    // one the first is given. With GDAL's tools at hand the second reads it
    // from its GeoTIFF inputs, and writes GeoTIFFs too; without them it is
    // given as the first's is.
    std::vector<Study> studies = {
        {"text", std::nullopt, "EPSG:32631", std::nullopt, 1},
        {"gis", std::nullopt, "EPSG:32632", 7u, 3},
    };
    if (gdal) {
        studies[1].geoTiffs = studies[1].crs;
        studies[1].crs.clear();
    }
    for (const Study& study : studies) {
        if (study.geoTiffs) {
            copyExampleAsGeoTiffs(study.name, *study.geoTiffs);
            ASSERT_FALSE(HasFatalFailure());
        } else {
            fs::copy(exampleStudy(), study.name, fs::copy_options::recursive);
        }
    }

    // Each run in a process of its own.
    for (const Study& study : studies) {
        std::vector<std::string> arguments = {"-q", "-j", std::to_string(study.threads), "-C", study.name,
                                              "--output", (dir.path() / ("process-" + study.name)).string()};
        if (!study.crs.empty()) arguments.insert(arguments.end(), {"--crs", study.crs});
        if (study.seed) arguments.insert(arguments.end(), {"--seed", std::to_string(*study.seed)});
        if (study.geoTiffs) arguments.push_back("--geotiff");
        arguments.insert(arguments.end(), {"demand.in1", "region.fil"});
        const ProcessResult result = runOrvane(arguments);
        ASSERT_EQ(result.exitStatus, 0) << study.name << "\n" << result.output;
    }

    // Both runs at once in this process, through runSimulation.
    std::barrier<> meeting(2);
    std::vector<std::unique_ptr<ModelState>> states;
    std::vector<std::unique_ptr<MeetingObserver>> observers;
    std::vector<RunOutcome> outcomes(studies.size());
    for (std::size_t i = 0; i < studies.size(); ++i) {
        states.push_back(std::make_unique<ModelState>());
        observers.push_back(std::make_unique<MeetingObserver>(meeting));
    }
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < studies.size(); ++i)
        runs.emplace_back([&, i] {
            const Study& study = studies[i];
            ModelState& state = *states[i];
            RunInputs inputs;
            inputs.studyFolder = (dir.path() / study.name).string();
            inputs.outputFolder = (dir.path() / ("thread-" + study.name)).string();
            inputs.demandFile = "demand.in1";
            inputs.regionFile = "region.fil";
            inputs.noSolutionReportFile = true;
            inputs.randomSeed = study.seed;
            inputs.threads = study.threads;
            state.gis.crsDefinition = study.crs;
            state.gis.geotiffOutputs = study.geoTiffs.has_value();
            outcomes[i] = runSimulation(state, inputs, *observers[i]);
            observers[i]->leave();
        });
    for (std::thread& run : runs) run.join();

    std::map<std::string, std::string> outputs[2];
    for (std::size_t i = 0; i < studies.size(); ++i) {
        const Study& study = studies[i];
        SCOPED_TRACE(study.name);
        ASSERT_EQ(outcomes[i].ending, RunEnding::completed) << outcomes[i].message;
        EXPECT_TRUE(observers[i]->recorded("inputs loaded")) << "the run met the other";
        EXPECT_EQ(states[i]->threads.count(), study.threads);
        outputs[i] = outputsOf("thread-" + study.name);
        const std::map<std::string, std::string> separate = outputsOf("process-" + study.name);
        for (const auto& [name, content] : separate) {
            SCOPED_TRACE(name);
            ASSERT_EQ(outputs[i].count(name), 1u);
            EXPECT_TRUE(outputs[i].at(name) == content) << "differs from the output of orvane-run";
        }
        EXPECT_EQ(outputs[i].size(), separate.size());
        for (int year = 1; year <= 15; ++year) EXPECT_EQ(separate.count("cov_all." + std::to_string(year)), 1u) << year;
        EXPECT_EQ(separate.count("cov_all.prj"), 1u) << "the study's reference system is written beside its maps";
        EXPECT_EQ(separate.count("cov_all.15.tif"), study.geoTiffs ? 1u : 0u);
    }
    // The studies give maps of their own, so that a run that took from the
    // other would be seen.
    EXPECT_NE(outputs[0].at("cov_all.15"), outputs[1].at("cov_all.15"));
    EXPECT_NE(outputs[0].at("cov_all.prj"), outputs[1].at("cov_all.prj"));
}

} // namespace
} // namespace orvane::test
