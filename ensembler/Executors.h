#pragma once

// How orvane-ensemble and orvane-calibrate spread their runs: over the
// ranks of mpirun when the build has MPI and the command was started by it,
// else in one process.

#include "orvane/ensemble.h"
#include "orvane/processes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class CommandLine;

// Declares the option --concurrent N of the commands: the runs a process
// makes at once, kept in concurrent; what names what is run ("members").
void concurrentOption(CommandLine& line, int& concurrent, const std::string& what);

// The ending as the commands say it: "completed", "no solution", "failed",
// "stopped".
std::string endingText(Ending ending);

// Starts MPI when the process was started by mpirun (or srun) with more
// than one rank, in a build with MPI; ends it when destroyed. Without it,
// every call below is the single process's.
class Ranks {
public:
    Ranks(int& argc, char**& argv);
    ~Ranks();
    Ranks(const Ranks&) = delete;
    Ranks& operator=(const Ranks&) = delete;

    bool distributed() const { return size_ > 1; }
    int rank() const { return rank_; }
    int size() const { return size_; }
    // Ends every rank with status, from any rank (a failure seen on one).
    [[noreturn]] void abort(int status) const;

private:
    // MPI, started and ended by the library (orvane/processes.h).
    Processes processes_;
    int rank_ = 0;
    int size_ = 1;
};

// Runs the jobs of an ensemble or a calibration over the ranks. Rank 0
// hands them out one at a time, in order, to whichever rank has a free
// place (its own pool among them); every rank runs up to concurrent at once
// in a MemberPool of its own, sharing the study's inputs. With one rank,
// the pool of the process runs them all.
class JobRunner {
public:
    JobRunner(const Ranks& ranks, const Study& study, int concurrent);
    // On rank 0: ends the other ranks' serve().
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // On rank 0: runs jobs over every rank and returns when all have ended;
    // finished is called for each as it ends, on the calling thread, one at
    // a time. May be called again with other jobs (a calibration's next
    // generation).
    void run(const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished);
    // On the other ranks: runs what rank 0 hands out, until it ends.
    void serve();

    // On rank 0: the jobs run() handed to the other ranks so far, and the
    // seconds it spent making and sending them and taking in the ranks'
    // messages (requests and outcomes), its waits for them left out.
    struct Coordination {
        int jobs = 0;
        double seconds = 0.0;
    };
    Coordination coordination() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvane
