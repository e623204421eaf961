#pragma once

// The processes that share runs (RunOptions::distributed): MPI, started
// when a launcher (mpirun, srun) started the program.

namespace orvane {

// Starts MPI for the life of the object when the build has it and a
// launcher started the process, or always when asked; ends it when the
// object goes. One per process, made at the start of main. Only the main
// thread of a process calls MPI.
class Processes {
public:
    Processes(int& argc, char**& argv, bool always = false);
    ~Processes();
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;

    // Whether the build has MPI.
    static bool available();
    // Whether MPI runs in this process, this process's rank among them
    // (0: the one that writes and speaks) and their number.
    bool started() const;
    int rank() const;
    int count() const;
    bool leads() const { return rank() == 0; }
    // Ends every process with status (a failure that cannot be shared).
    [[noreturn]] void abort(int status) const;
};

} // namespace orvane
