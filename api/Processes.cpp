/*
 * Ties MPI to an object's lifetime: construction starts it and destruction finishes it. rank and
 * count describe the world, and abort flushes stderr before aborting the world and exiting with
 * the status.
 */
#include "orvane/processes.h"

#include "distributed/MpiRanks.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

Processes::Processes(int& argc, char**& argv, bool always) { startMpi(argc, argv, always); }

Processes::~Processes() { finishMpi(); }

bool Processes::available() { return mpiBuilt(); }

bool Processes::started() const { return mpiStarted(); }

int Processes::rank() const { return worldRank(); }

int Processes::count() const { return worldSize(); }

void Processes::abort(int status) const
{
    std::fflush(stderr);
    abortWorld(status);
    std::exit(status);
}

} // namespace orvane
