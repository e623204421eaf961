// An ensemble run in one process, and the aggregates of one run elsewhere.

#include "orvane/ensemble.h"

#include "ensemble/Text.h"
#include "model/Json.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace orvane {

namespace fs = std::filesystem;

// Gives 0 when every member completed, 1 as soon as any member failed, and 2 when some did not
// complete but none failed. For example, endings noSolution then failed return 1 at the second.
int EnsembleResult::exitStatus() const
{
    int status = 0;
    for (const MemberOutcome& outcome : notCompleted) {
        if (outcome.ending == Ending::failed) return 1;
        status = 2;
    }
    return status;
}

namespace {

} // namespace

std::string EnsembleResult::json() const
{
    Json missing = Json::array();
    for (const MemberOutcome& outcome : notCompleted)
        missing.push_back({{"member", outcome.index}, {"ending", endingName(outcome.ending)}, {"message", outcome.message}});
    Json json = {{"members", members},
                 {"ran", ran},
                 {"skipped", skipped},
                 {"not_completed", std::move(missing)},
                 {"exit_status", exitStatus()}};
    // With coordinatedJobs 4 and coordinatorSeconds 10, seconds_per_job is 2.5; the block is left
    // out when no jobs were coordinated, which also avoids dividing by zero.
    if (coordinatedJobs > 0)
        json["coordinator"] = {{"jobs", coordinatedJobs},
                               {"seconds_per_job", coordinatorSeconds / double(coordinatedJobs)}};
    return jsonText(json);
}

std::string planRecordText(const EnsemblePlan& plan)
{
    return jsonText(Json{{"plan", plan.file}, {"plan_folder", plan.folder}});
}

// Reads the two fields written by planRecordText; a missing field or a wrong type becomes a
// StudyError naming file.
void readPlanRecord(const std::string& text, const std::string& file, std::string& planFile, std::string& planFolder)
{
    try {
        const Json json = Json::parse(text);
        planFile = json.at("plan").get<std::string>();
        planFolder = json.at("plan_folder").get<std::string>();
    } catch (const Json::exception& error) {
        throw StudyError(file + ": not the record of an ensemble's plan (" + std::string(error.what()) + ")", file);
    }
}

void prepareOutput(const Ensemble& ensemble)
{
    const EnsemblePlan& plan = ensemble.plan();
    std::error_code error;
    fs::create_directories(fs::path(plan.output) / "members", error);
    if (error)
        throw StudyError("cannot make the output folder " + plan.output + ": " + error.message(), plan.output);
    const std::string copy = (fs::path(plan.output) / "plan.toml").string();
    // If a copy is already there, it must equal this plan's text byte for byte, and a rerun of the
    // same plan returns without rewriting it. On the first run, the record and then the copy are
    // written, both of which readPlanOfOutput requires.
    if (fs::exists(copy, error)) {
        if (readWhole(copy) != plan.text)
            throw StudyError(plan.output + " holds the members of another plan (its plan.toml differs from " +
                                 plan.file + "): give another output folder",
                             copy);
        return;
    }
    writeWhole((fs::path(plan.output) / "ensemble.json").string(), planRecordText(plan));
    writeWhole(copy, plan.text);
}

int concurrentRuns(const EnsemblePlan& plan)
{
    // With 16 cores and threads 4, this gives 4 concurrent runs; with threads 32 it gives 1. A
    // hardware_concurrency of 0 counts as one core.
    if (plan.concurrent > 0) return plan.concurrent;
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    if (plan.threads <= 0) return 1;
    return std::max(1, cores / plan.threads);
}

EnsembleResult runEnsemble(const Ensemble& ensemble, const JobsRunner& runJobs,
                           const std::function<void(const MemberOutcome&)>& progress)
{
    prepareOutput(ensemble);
    EnsembleResult result;
    result.members = ensemble.members();
    Aggregates aggregates(ensemble);
    std::vector<MemberJob> jobs;
    for (int member = 0; member < ensemble.members(); ++member) {
        // A member already completed is not run again: it goes into the aggregates and is reported
        // to progress with its last field set to true.
        if (ensemble.completed(member)) {
            aggregates.add(member);
            ++result.skipped;
            if (progress) progress({member, Ending::completed, {}, true});
            continue;
        }
        jobs.push_back(ensemble.job(member));
    }
    // MemberPool::runAll calls finished under its own lock, one outcome at a time, so result and
    // aggregates are changed here without a lock of their own.
    auto finished = [&](const MemberOutcome& outcome) {
        ++result.ran;
        if (outcome.ending == Ending::completed)
            aggregates.add(outcome.index);
        else
            result.notCompleted.push_back(outcome);
        if (progress) progress(outcome);
    };
    if (runJobs) {
        runJobs(jobs, finished);
    } else {
        MemberPool pool(ensemble.study(), concurrentRuns(ensemble.plan()));
        pool.runAll(jobs, finished);
    }
    // Members end in whatever order their runs finish, so notCompleted is sorted by index before
    // the aggregates are written.
    std::sort(result.notCompleted.begin(), result.notCompleted.end(),
              [](const MemberOutcome& a, const MemberOutcome& b) { return a.index < b.index; });
    aggregates.write(result.notCompleted);
    return result;
}

// Runs nothing. Each member that is not completed gets the ending and message read from its
// folder, or stays noSolution with "not run" when openRun throws a StudyError; ran stays 0.
EnsembleResult reduceEnsemble(const Ensemble& ensemble)
{
    prepareOutput(ensemble);
    EnsembleResult result;
    result.members = ensemble.members();
    Aggregates aggregates(ensemble);
    for (int member = 0; member < ensemble.members(); ++member) {
        if (ensemble.completed(member)) {
            aggregates.add(member);
            ++result.skipped;
            continue;
        }
        MemberOutcome outcome;
        outcome.index = member;
        outcome.ending = Ending::noSolution;
        outcome.message = "not run";
        try {
            const RunResult run = openRun(ensemble.memberFolder(member));
            outcome.ending = run.ending;
            outcome.message = run.message.empty() ? "did not complete" : run.message;
        } catch (const StudyError&) {
        }
        result.notCompleted.push_back(outcome);
    }
    aggregates.write(result.notCompleted);
    return result;
}

} // namespace orvane
