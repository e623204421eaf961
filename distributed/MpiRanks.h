#pragma once

#include "model/Ranks.h"

#include <memory>

namespace orvane {

// The ranks of MPI_COMM_WORLD as the ranks of a run (model/Ranks.h), in a
// build with MPI; nullptr without it, or when MPI was not started.
std::unique_ptr<Ranks> worldRanks();

// Whether this build has MPI, and whether it was started in this process.
bool mpiBuilt();
bool mpiStarted();

// Starts MPI (only the main thread calls it) when a launcher (mpirun, srun)
// started the process, or always when asked; returns whether it did.
// finishMpi ends what startMpi started.
bool startMpi(int& argc, char**& argv, bool always);
void finishMpi();

// Ends every rank of MPI_COMM_WORLD with status; nothing without MPI.
void abortWorld(int status);

// The rank and size of MPI_COMM_WORLD; 0 and 1 without MPI.
int worldRank();
int worldSize();

} // namespace orvane
