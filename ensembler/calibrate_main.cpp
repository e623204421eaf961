// orvane-calibrate: the keys of a plan's [calibrate] searched for the runs
// that best match its observed map, in one process or over the ranks of
// mpirun.

#include "command/Command.h"
#include "command/CommandLine.h"
#include "ensembler/Executors.h"
#include "orvane/ensemble.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifndef ORVANE_VERSION
// Used only when the build defines no version of its own; it is the version string the command
// line is given below.
#define ORVANE_VERSION "2.0"
#endif

namespace {

using orvane::exitFatal;
using orvane::exitNormal;

const char* usage = "usage: orvane-calibrate [options] PLAN.toml\n";

const char* description =
    "Searches the items of main.1 that the plan's [calibrate] names, each within\n"
    "its range, for the run that best matches the plan's [observed] map by the\n"
    "figure the plan names (objective, default figure_of_merit), within a budget\n"
    "of runs. The search is a parallel compass search: each generation's\n"
    "candidates run at once. Every candidate runs the calibration's scenario with\n"
    "the plan's seed as its run seed. Writes OUTPUT/calibration/: trajectory.csv\n"
    "(every candidate and its figures), best.json (the best values, their scores\n"
    "and, with [calibrate.validation], the best run's score against a map of\n"
    "another year), main.1 (the study's main.1 with the best values written in)\n"
    "and best/ (the folder of the best run). An output folder that already holds a\n"
    "calibration is refused.\n"
    "\n"
    "Started by mpirun with several ranks, rank 0 runs the search and hands each\n"
    "generation's candidates out to the ranks as they become free; the search is\n"
    "the same whatever runs it.\n";

// Status 0 and 2 and the error for an unscored search come from result.exitStatus() at the end of
// main; 1 is exitFatal, returned when a StudyError is caught.
const char* exitStatuses = "exit status: 0 a best run was found, 1 error (or no candidate could be scored),\n"
                           "2 no candidate completed for want of a solution, 64 wrong command line.\n";

// Replaced by line.command() once the command line is parsed; the usage errors, canEnter and
// failure below all report through it.
orvane::Command command{"orvane-calibrate", ""};

std::string valuesText(const std::vector<orvane::Setting>& values)
{
    std::string text;
    for (const orvane::Setting& value : values) text += (text.empty() ? "" : " ") + value.key + "=" + value.value;
    return text;
}

// Four decimals for the progress lines: 0.123456 prints as 0.1235. No value, NaN or an infinity
// prints as none.
std::string figureText(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", *value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Built before the command line is parsed, since it takes argc and argv by reference; the
    // parser then sees them as Ranks leaves them.
    orvane::Ranks ranks(argc, argv);
    std::string directory, output;
    bool quiet = false, json = false;
    // Zero means --concurrent was not given; the number of places then comes from the plan.
    int concurrent = 0;
    std::vector<std::string> positional;

    orvane::CommandLine line("orvane-calibrate", ORVANE_VERSION, "calibrate items of main.1 against an observed map",
                             usage, description, exitStatuses, 24);
    line.option("-C", "DIR", "needs a directory", "take the paths of the command line from DIR", directory);
    line.option("--output", "DIR", "needs a directory",
                "write the calibration into DIR/calibration in place of\nthe plan's output", output);
    orvane::concurrentOption(line, concurrent, "candidates");
    line.flag("-q,--quiet", quiet, "no progress on stderr");
    line.flag("--json", json, "print the outcome as JSON on stdout");
    line.positionals(positional, {{"PLAN.toml", "the plan, with its [calibrate] and [observed]"}});
    // A status from parse ends the command with it at once; none means the command line was
    // accepted.
    if (const std::optional<int> status = line.parse(argc, argv)) return *status;
    command = line.command();

    // With no positional the error says a plan is needed; with two or more it names the second, so
    // "a.toml b.toml" gives "too many arguments: b.toml".
    if (positional.size() != 1)
        return command.usageError(positional.empty() ? "a plan is needed" : "too many arguments: " + positional[1]);
    if (!directory.empty() && !command.canEnter(directory)) return exitFatal;

    // Only rank 0 prints, and only without --quiet, so each progress line appears once however
    // many ranks run.
    auto say = [&](const std::string& text) {
        if (!quiet && ranks.rank() == 0) std::fprintf(stderr, "orvane-calibrate: %s\n", text.c_str());
    };
    try {
        const orvane::EnsemblePlan plan =
            orvane::readPlan(orvane::inFolder(directory, positional[0]),
                             output.empty() ? std::string() : orvane::inFolder(directory, output));
        if (!plan.calibration)
            throw orvane::StudyError(plan.file +
                                         ": the plan has no [calibrate]: a calibration needs [calibrate] with keys = "
                                         "{ \"KEY\" = { range = [LOW, HIGH] } } and an [observed] map",
                                     plan.file);
        const orvane::Ensemble ensemble(plan);
        const int places = concurrent > 0 ? concurrent : orvane::concurrentRuns(plan);
        // Every rank reads the plan and builds a runner. The ranks other than 0 serve jobs until
        // rank 0's runner is destroyed and retires their places, then they end normally. Only rank
        // 0 goes on to the search and its output.
        orvane::JobRunner runner(ranks, ensemble.study(), places);
        if (ranks.rank() != 0) {
            runner.serve();
            return exitNormal;
        }
        const orvane::CalibrationPlan& calibration = *plan.calibration;
        say("calibrating " + std::to_string(calibration.keys.size()) + " key" +
            (calibration.keys.size() == 1 ? "" : "s") + " by " + calibration.objective + ", at most " +
            std::to_string(calibration.budget) + " runs, " + std::to_string(places) + " at once" +
            (ranks.distributed() ? " on each of " + std::to_string(ranks.size()) + " ranks" : ""));
        // The best objective seen so far, kept only for the progress lines; maximised decides
        // which way a figure counts as better.
        std::optional<double> best;
        const bool maximised = orvane::objectiveMaximised(calibration.objective);
        const orvane::CalibrationResult result = orvane::calibrate(
            ensemble,
            [&](const std::vector<orvane::MemberJob>& jobs,
                const std::function<void(const orvane::MemberOutcome&)>& finished) { runner.run(jobs, finished); },
            [&](const orvane::CalibrationCandidate& candidate) {
                // A candidate without an objective never becomes the best. With a minimised
                // objective, 0.3 then 0.2 makes 0.2 the best; with a maximised one, 0.3 stays.
                if (candidate.objective && (!best || (maximised ? *candidate.objective > *best
                                                                : *candidate.objective < *best)))
                    best = candidate.objective;
                std::string text = "candidate " + std::to_string(candidate.index) + " (generation " +
                                   std::to_string(candidate.generation) + ") " + valuesText(candidate.values) + ": ";
                // A completed run reports its objective and the best so far; any other ending
                // reports its ending and its message.
                if (candidate.ending == orvane::Ending::completed)
                    text += calibration.objective + " " + figureText(candidate.objective) + ", best " +
                            figureText(best);
                else
                    text += endingText(candidate.ending) +
                            (candidate.message.empty() ? std::string() : ": " + candidate.message);
                say(text);
            });
        if (json) std::fputs(result.json().c_str(), stdout);
        if (result.best) {
            // result.best is an index into the trajectory, the list of every candidate.
            const orvane::CalibrationCandidate& b = result.trajectory[std::size_t(*result.best)];
            std::string text = "best: candidate " + std::to_string(b.index) + ", " + valuesText(b.values) + ", " +
                               calibration.objective + " " + figureText(b.objective);
            if (result.validation)
                text += "; against " + calibration.validation->map + " (" +
                        std::to_string(calibration.validation->year) + "): " + calibration.objective + " " +
                        figureText(result.validation->figure(calibration.objective));
            say(text + "; " + std::to_string(result.runs) + " runs in " + std::to_string(result.generations) +
                " generations; written to " + orvane::calibrationFolder(plan));
        } else {
            // Printed even with --quiet. Status 2 means each candidate had a year without
            // solution; any other status means no candidate had a value of the objective.
            std::fprintf(stderr, "orvane-calibrate: no candidate %s; %d runs\n",
                         result.exitStatus() == 2 ? "completed: each had a year without solution"
                                                  : ("has a value of " + calibration.objective).c_str(),
                         result.runs);
        }
        return result.exitStatus();
    } catch (const orvane::StudyError& error) {
        command.failure(error.what());
        // With several ranks, abort ends every rank with exitFatal and does not return, so no rank
        // is left waiting on the others.
        if (ranks.distributed()) ranks.abort(exitFatal);
        return exitFatal;
    }
}
