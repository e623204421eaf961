// Runs of one study in one process, sharing the study's raster inputs.

#include "orvane/ensemble.h"
#include "orvane/maps.h"

#include "ensemble/Text.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Driving factors and location-specific maps hold numbers; land use,
// regions and ages whole numbers.
bool holdsNumbers(const std::string& name) { return name.rfind("sc1gr", 0) == 0 || name.rfind("locspec", 0) == 0; }

using SharedMap = std::variant<Map<std::int32_t>, Map<float>>;

} // namespace

struct MemberPool::State {
    const Study& study;
    int concurrent = 1;
    // The raster inputs read so far, by the names of their files: read once,
    // then only read. A map is never removed while the pool lives, so the
    // cells a run was given stay where they are.
    std::mutex mapsMutex;
    std::map<std::string, std::shared_ptr<const SharedMap>> maps;
    // The reference system of the study's maps, when one of them told it.
    std::string crs;

    State(const Study& s, int c) : study(s), concurrent(c) {}

    std::shared_ptr<const SharedMap> map(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        const auto found = maps.find(name);
        if (found != maps.end()) return found->second;
        std::shared_ptr<const SharedMap> read;
        std::string frameCrs;
        if (holdsNumbers(name)) {
            Map<float> m = readStudyFloatMap(study, name);
            frameCrs = m.frame.crs;
            read = std::make_shared<const SharedMap>(std::move(m));
        } else {
            Map<std::int32_t> m = readStudyMap(study, name);
            frameCrs = m.frame.crs;
            read = std::make_shared<const SharedMap>(std::move(m));
        }
        if (crs.empty()) crs = frameCrs;
        maps.emplace(name, read);
        return read;
    }
};

MemberPool::MemberPool(const Study& study, int concurrent)
    : state_(std::make_unique<State>(study, std::max(1, concurrent)))
{
}

MemberPool::~MemberPool() = default;

int MemberPool::concurrent() const { return state_->concurrent; }

MemberOutcome MemberPool::run(const MemberJob& job, RunObserver* observer)
{
    State& s = *state_;
    MemberOutcome outcome;
    outcome.index = job.index;
    RunOptions options = job.options;
    std::vector<std::shared_ptr<const SharedMap>> held;
    try {
        std::error_code error;
        fs::create_directories(options.output, error);
        if (error) throw StudyError("cannot make the member's folder " + options.output + ": " + error.message(),
                                    options.output);
        writeWhole((fs::path(options.output) / "member.json").string(), job.json);
        if (!job.regression.empty()) writeWhole(options.regression, job.regression);

        // The study's raster inputs, given from memory; the run checks them
        // as it checks their files.
        for (const std::string& name : s.study.rasterInputs(options)) {
            if (name == options.region && !fs::path(name).is_relative()) continue;
            std::shared_ptr<const SharedMap> map = s.map(name);
            GridInput grid;
            grid.name = name;
            if (const auto* ints = std::get_if<Map<std::int32_t>>(map.get())) {
                grid.rows = ints->frame.rows, grid.columns = ints->frame.columns;
                grid.type = GridInput::CellType::int32;
                grid.cells = ints->cells.data();
                grid.noData = ints->noData ? std::optional<double>(*ints->noData) : std::nullopt;
            } else {
                const auto& floats = std::get<Map<float>>(*map);
                grid.rows = floats.frame.rows, grid.columns = floats.frame.columns;
                grid.type = GridInput::CellType::float32;
                grid.cells = floats.cells.data();
                grid.noData = floats.noData ? std::optional<double>(double(*floats.noData)) : std::nullopt;
            }
            options.grids.push_back(grid);
            held.push_back(std::move(map));
        }
        if (options.crs.empty()) {
            std::lock_guard<std::mutex> lock(s.mapsMutex);
            options.crs = s.crs;
        }
    } catch (const StudyError& error) {
        outcome.ending = Ending::failed;
        outcome.message = error.what();
        return outcome;
    }
    const RunResult result = s.study.run(options, observer);
    outcome.ending = result.ending;
    outcome.message = result.message;
    return outcome;
}

void MemberPool::runAll(const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished)
{
    std::atomic<std::size_t> next{0};
    std::mutex finishedMutex;
    // The first exception of a job or of finished ends the handing out and
    // is thrown again once every run under way has ended.
    std::exception_ptr failure;
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                const MemberOutcome outcome = run(jobs[i]);
                std::lock_guard<std::mutex> lock(finishedMutex);
                if (!failure && finished) finished(outcome);
            } catch (...) {
                std::lock_guard<std::mutex> lock(finishedMutex);
                if (!failure) failure = std::current_exception();
                next = jobs.size();
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(std::size_t(state_->concurrent), jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace orvane
