// orvane-ensemble: the members of a plan run in one process, over the ranks
// of mpirun, or one at a time as the tasks of a Slurm job array; and their
// aggregates.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "ensembler/Executors.h"
#include "orvane/ensemble.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
// Used only when the build defines no version of its own.
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

// These are the four forms: the whole plan, one member, a Slurm script, or the aggregates of an
// output folder.
const char* usage = "usage: orvane-ensemble [options] PLAN.toml\n"
                    "       orvane-ensemble [options] PLAN.toml --member I\n"
                    "       orvane-ensemble [options] PLAN.toml --slurm FILE\n"
                    "       orvane-ensemble [options] reduce OUTPUT\n";

const char* description =
    "Runs the members of the ensemble that the plan PLAN.toml describes (its\n"
    "scenarios, replicates and what varies between them) into OUTPUT/members/NNNNN/,\n"
    "then writes their aggregates: the probability maps, the maps of change and the\n"
    "areas of each scenario, with the scores against the observed map, and\n"
    "OUTPUT/summary.json. A member already completed is not run again, so an\n"
    "ensemble stopped at any point goes on where it stopped.\n"
    "\n"
    "Started by mpirun with several ranks, rank 0 hands the members out to the\n"
    "ranks as they become free. With --member I (or, in a task of a Slurm job\n"
    "array, SLURM_ARRAY_TASK_ID) it runs member I alone; reduce OUTPUT then writes\n"
    "the aggregates of the ensemble in OUTPUT.\n";

// These are the statuses result.exitStatus() returns, besides 1 for a caught StudyError and the
// usage errors.
const char* exitStatuses = "exit status: 0 every member completed, 1 error, 2 some member had a year\n"
                           "without solution (or, for reduce, did not run), 64 wrong command line.\n";

// Replaced by line.command() after parsing; every error report below goes through it.
orvane::Command command{"orvane-ensemble", ""};

// A path as the shell takes it whatever it holds: in single quotes, a
// quote within as '\''.
std::string shellQuoted(const std::string& text)
{
    // Example: the text a'b becomes 'a'\''b'. The first quote is closed, an escaped quote follows,
    // and a new quoted part is opened.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Prefers the target of /proc/self/exe, the running binary on Linux. If that link cannot be read,
// argv0 is made absolute against the current folder. If that fails too, the error is set and the
// string may be empty.
std::string programPath(const char* argv0)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.string();
    return std::filesystem::absolute(argv0, error).string();
}

// Builds the job array script. The array runs from 0 to members−1, so 40 members give
// --array=0-39. Each task gets the plan's threads as its CPUs, or 1 when the plan sets none. Each
// task runs this program quietly for its own member, with --output fixed to the plan's output, so
// every task writes to the same folder.
std::string slurmScript(const orvane::Ensemble& ensemble, const std::string& program)
{
    const orvane::EnsemblePlan& plan = ensemble.plan();
    const std::string output = plan.output;
    std::string script = "#!/bin/sh\n";
    script += "# The members of " + plan.file + " as a Slurm job array, one member a task.\n";
    script += "# Submit with:  sbatch THIS_FILE\n";
    script += "# then, once every task has ended, write the aggregates with\n";
    script += "#   " + shellQuoted(program) + " reduce " + shellQuoted(output) + "\n";
    script += "# (or: sbatch --dependency=afterany:JOBID --wrap \"" + program + " reduce " + output + "\").\n";
    script += "# A task whose member completed before is skipped: submitting again resumes.\n";
    script += "#SBATCH --job-name=orvane-ensemble\n";
    script += "#SBATCH --array=0-" + std::to_string(ensemble.members() - 1) + "\n";
    script += "#SBATCH --ntasks=1\n";
    script += "#SBATCH --cpus-per-task=" + std::to_string(plan.threads > 0 ? plan.threads : 1) + "\n";
    script += "#SBATCH --output=" + output + "/slurm-%A_%a.out\n";
    script += "exec " + shellQuoted(program) + " -q --output " + shellQuoted(output) + " " + shellQuoted(plan.file) +
              " --member \"$SLURM_ARRAY_TASK_ID\"\n";
    return script;
}

} // namespace

int main(int argc, char** argv)
{
    // Built first because it takes argc and argv by reference; MPI starts here when the process
    // runs under several ranks.
    orvane::Ranks ranks(argc, argv);
    std::string directory, output, slurmOut;
    bool quiet = false, json = false;
    // Set by --member or, failing that, by SLURM_ARRAY_TASK_ID; when it holds a value, this
    // process runs only that member.
    std::optional<int> member;
    int concurrent = 0;
    std::vector<std::string> positional;

    orvane::CommandLine line("orvane-ensemble", ORVANE_VERSION, "run the members of an ensemble and aggregate them",
                             usage, description, exitStatuses, 24);
    line.option("-C", "DIR", "needs a directory", "take the paths of the command line from DIR", directory);
    line.option("--output", "DIR", "needs a directory", "write the ensemble into DIR in place of the plan's output",
                output);
    line.option("--member", "I", "needs a member's number", "run member I alone (from 0)",
                [&](const std::string& as, const std::string& value) {
                    unsigned long long n = 0;
                    // Accepts 0 to 99999999. Whether the plan has that member is checked only once
                    // the plan is read.
                    if (!orvane::parseCount(value.c_str(), n) || n > 99999999ULL)
                        return as + " needs a member's number";
                    member = int(n);
                    return std::string();
                });
    orvane::concurrentOption(line, concurrent, "members");
    line.option("--slurm", "FILE", "needs a file",
                "write an sbatch script that runs the plan as a Slurm job\narray, and run nothing", slurmOut);
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    line.flag("--json", json, "print the outcome as JSON on stdout");
    line.positionals(positional, {{"PLAN.toml", "the plan of the ensemble"},
                                  {"reduce OUTPUT", "write the aggregates of the ensemble in\nOUTPUT"}});
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    // A first positional of exactly "reduce" selects the reduce form, which needs the output
    // folder as a second positional.
    const bool reduce = !positional.empty() && positional[0] == "reduce";
    if (reduce && positional.size() != 2) return command.usageError("reduce needs the ensemble's output folder");
    if (!reduce && positional.size() != 1)
        return command.usageError(positional.empty() ? "a plan is needed" : "too many arguments: " + positional[1]);
    if (reduce && (member || !slurmOut.empty() || !output.empty()))
        return command.usageError("reduce takes none of --member, --slurm and --output");
    if (member && !slurmOut.empty()) return command.usageError("--member and --slurm go apart");
    // The environment is read only when no form was chosen on the command line. An explicit
    // --member or --slurm wins over SLURM_ARRAY_TASK_ID, and reduce ignores it.
    if (!member && slurmOut.empty() && !reduce) {
        // A task of a Slurm job array runs the member of its index.
        if (const char* task = std::getenv("SLURM_ARRAY_TASK_ID")) {
            unsigned long long n = 0;
            if (!orvane::parseCount(task, n) || n > 99999999ULL)
                return command.usageError(std::string("SLURM_ARRAY_TASK_ID is not a member's number: ") + task);
            member = int(n);
        }
    }
    // Only rank 0 prints the usage error. The other ranks return the same status silently, so the
    // message appears once.
    if (ranks.distributed() && (member || !slurmOut.empty() || reduce)) {
        // Each rank would do the same work in the same folder.
        if (ranks.rank() != 0) return orvane::exitUsage;
        return command.usageError("--member, --slurm and reduce run in one process, not over the ranks of mpirun");
    }
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;

    auto say = [&](const std::string& text) {
        if (!quiet && ranks.rank() == 0) std::fprintf(stderr, "orvane-ensemble: %s\n", text.c_str());
    };
    try {
        // Reduce takes the plan from the output folder's record, so its relative paths resolve as
        // they did when the members ran. Otherwise --output, resolved in DIR, overrides the plan's
        // output, and an empty one keeps it.
        const orvane::EnsemblePlan plan =
            reduce ? orvane::readPlanOfOutput(orvane::inFolder(directory, positional[1]))
                   : orvane::readPlan(orvane::inFolder(directory, positional[0]),
                                      output.empty() ? std::string() : orvane::inFolder(directory, output));
        const orvane::Ensemble ensemble(plan);

        // Distributed runs with --slurm were refused above, so this is always the single process.
        // The output folder is prepared before the script is written.
        if (!slurmOut.empty()) {
            if (ranks.rank() == 0) {
                orvane::prepareOutput(ensemble);
                if (!command.writeText(orvane::inFolder(directory, slurmOut), slurmScript(ensemble, programPath(argv[0]))))
                    return exitFatal;
                say("wrote " + slurmOut + ": " + std::to_string(ensemble.members()) + " members as a job array");
            }
            return exitNormal;
        }

        orvane::EnsembleResult result;
        if (reduce) {
            say("aggregating the members of " + plan.output);
            result = orvane::reduceEnsemble(ensemble);
        } else if (member) {
            // The range is checked here, once the plan's member count is known: with 40 members,
            // --member 40 is refused and 39 is the last.
            if (*member >= ensemble.members())
                return command.usageError("--member " + std::to_string(*member) + ": the plan has members 0 to " +
                                          std::to_string(ensemble.members() - 1));
            result.members = 1;
            orvane::prepareOutput(ensemble);
            // A completed member is counted as skipped, not run, so submitting the job array again
            // resumes where it stopped.
            if (ensemble.completed(*member)) {
                result.skipped = 1;
                say("member " + std::to_string(*member) + " completed before");
            } else {
                const orvane::MemberJob job = ensemble.job(*member);
                // A pool of one place runs the member directly on this thread; no JobRunner is
                // built, since this form never spreads over ranks.
                orvane::MemberPool pool(ensemble.study(), 1);
                const orvane::MemberOutcome outcome = pool.run(job);
                result.ran = 1;
                if (outcome.ending != orvane::Ending::completed) result.notCompleted.push_back(outcome);
                say("member " + std::to_string(*member) + ": " + endingText(outcome.ending) +
                    (outcome.message.empty() ? "" : ": " + outcome.message));
            }
        } else {
            // These places are per process: with 4 places and 3 ranks, up to 12 members run at
            // once.
            const int places = concurrent > 0 ? concurrent : orvane::concurrentRuns(plan);
            orvane::JobRunner runner(ranks, ensemble.study(), places);
            // The other ranks run what rank 0 hands out. They return once rank 0's runner is
            // destroyed after runEnsemble.
            if (ranks.rank() != 0) {
                runner.serve();
                return exitNormal;
            }
            say(std::to_string(ensemble.members()) + " members, " + std::to_string(places) + " at once" +
                (ranks.distributed() ? " on each of " + std::to_string(ranks.size()) + " ranks" : ""));
            // Counts the outcomes reported so far, including skipped members, for the progress
            // fraction such as (7/40).
            int ended = 0;
            result = orvane::runEnsemble(
                ensemble,
                [&](const std::vector<orvane::MemberJob>& jobs,
                    const std::function<void(const orvane::MemberOutcome&)>& finished) { runner.run(jobs, finished); },
                [&](const orvane::MemberOutcome& outcome) {
                    ++ended;
                    say("member " + std::to_string(outcome.index) + ": " +
                        (outcome.skipped ? std::string("completed before") : endingText(outcome.ending)) +
                        (outcome.message.empty() ? "" : ": " + outcome.message) + " (" + std::to_string(ended) + "/" +
                        std::to_string(ensemble.members()) + ")");
                });
            // This holds what rank 0 spent handing jobs to the other ranks. In a single process
            // nothing is sent, so it stays zero.
            const orvane::JobRunner::Coordination coordination = runner.coordination();
            result.coordinatedJobs = coordination.jobs;
            result.coordinatorSeconds = coordination.seconds;
        }
        if (json) std::fputs(result.json().c_str(), stdout);
        // Printed even with --quiet, since these members decide status 2.
        for (const orvane::MemberOutcome& outcome : result.notCompleted)
            std::fprintf(stderr, "orvane-ensemble: member %d: %s%s%s\n", outcome.index, endingText(outcome.ending).c_str(),
                         outcome.message.empty() ? "" : ": ", outcome.message.c_str());
        return result.exitStatus();
    } catch (const orvane::StudyError& error) {
        command.failure(error.what());
        // A failure on any rank ends all of them, so rank 0 does not wait forever for places that
        // never report and other ranks do not wait for jobs.
        if (ranks.distributed()) ranks.abort(exitFatal);
        return exitFatal;
    }
}
