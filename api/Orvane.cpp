#include "orvane/orvane.h"

#include "model/ModelState.h"
#include "run/InputCheck.h"
#include "run/RunObserver.h"
#include "run/Simulation.h"

#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace orvane {

namespace {

// The events of a run, passed on to the front end's progress.
class ProgressObserver final : public RunObserver {
public:
    explicit ProgressObserver(RunProgress* progress) : progress_(progress) {}
    void yearStarted(const YearOfRun& year) override
    {
        if (progress_) progress_->yearStarted(year.calendarYear, year.index);
    }
    void iterationProgress(const IterationProgress& p) override
    {
        if (progress_) progress_->passes(p.year.calendarYear, p.iteration, p.averageDeviation, p.largestDeviation);
    }
    void yearAccepted(const YearAccepted& accepted) override
    {
        if (progress_) progress_->yearAccepted(accepted.year.calendarYear, accepted.iterations);
    }
    void warning(const std::string& message) override
    {
        if (progress_) progress_->warning(message);
    }
    bool stopRequested() override { return progress_ && progress_->stopRequested(); }

private:
    RunProgress* progress_;
};

Ending endingOf(const std::string& status)
{
    if (status == "completed") return Ending::completed;
    if (status == "no_solution") return Ending::noSolution;
    if (status == "stopped") return Ending::stopped;
    return Ending::failed;
}

} // namespace

std::string version() { return ORVANE_VERSION; }

Study::Study(std::string folder) : folder_(std::move(folder))
{
    struct stat info {};
    if (::stat(folder_.empty() ? "." : folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::invalid_argument("no study folder " + folder_);
}

RunResult Study::run(const RunOptions& options, RunProgress* progress) const
{
    RunInputs inputs;
    inputs.studyFolder = folder_;
    inputs.outputFolder = options.output;
    inputs.demandFile = options.demand;
    inputs.regionFile = options.region;
    inputs.regressionFile = options.regression;
    inputs.calculateProbabilityMaps = options.mode == RunMode::calculateProbabilityMaps;
    inputs.prepareProbabilityMaps = options.mode == RunMode::prepareProbabilityMaps;
    inputs.metaModel = options.mode == RunMode::metaModel;
    inputs.fileCheck = options.fileCheck;
    inputs.largeGrids = options.largeGrids;
    for (const Setting& setting : options.set) inputs.parameterOverrides.push_back({setting.key, setting.value});
    inputs.randomSeed = options.seed;
    inputs.threads = options.threads;

    // The state of a run is large: it lives on the heap, one per run.
    auto state = std::make_unique<ModelState>();
    state->gis.geotiffOutputs = options.geotiff;
    state->gis.crsDefinition = options.crs;
    ProgressObserver observer(progress);
    const RunOutcome outcome = runSimulation(*state, inputs, observer);

    RunResult result;
    const RunRecord& record = outcome.record;
    result.ending = record.ending ? endingOf(record.ending->status)
                    : outcome.ending == RunEnding::completed || outcome.ending == RunEnding::influenceOnly
                        ? Ending::completed
                        : Ending::failed;
    result.message = outcome.message;
    result.file = outcome.file;
    result.line = outcome.place.line;
    result.row = outcome.place.row;
    result.column = outcome.place.column;
    result.warnings = record.warnings;
    result.outputFolder = options.output.empty() ? folder_ : options.output;
    for (const YearRecord& y : record.years) {
        YearResult year;
        year.year = y.year;
        year.index = y.index;
        year.passes = y.passes;
        year.averageDeviation = y.averageDeviation;
        year.averageLimit = y.averageLimit;
        year.largestDeviation = y.largestDeviation;
        year.largestLimit = y.largestLimit;
        for (const TypeOfYear& t : y.types)
            year.types.push_back({t.type, typeName(*state, t.type), t.demand, t.allocated});
        year.warnings = y.warnings;
        result.years.push_back(std::move(year));
    }
    return result;
}

} // namespace orvane
