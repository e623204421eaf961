#pragma once

#include <string>
#include <sys/types.h>

namespace orvane {

// The file whose lock marks a working directory as in use by a run. The first
// run in a directory creates it and no run removes it; it holds the process id
// of the run that took it last.
inline constexpr const char* runLockFileName = ".orvane.lock";

// One run's exclusive hold on the working directory: a flock on
// runLockFileName. The operating system drops the lock when the holder closes
// the file or dies, however it dies, so a killed run never leaves the
// directory locked. Movable, not copyable; released when destroyed.
class RunLock {
public:
    enum class Outcome {
        held,   // this process holds the working directory
        busy,   // another run holds it; holder() names it
        failed, // the lock file cannot be opened or locked; problem() says why
    };

    // Tries once, without waiting, to take the working directory. When it is
    // taken the lock file holds this process's id; when it is not, no file is
    // changed. Makes system calls only, so a child process may call it
    // between fork and exec.
    static RunLock take();
    // The same for folder ("" for the working directory), which the messages
    // then name. Not for a child between fork and exec: it builds a path.
    static RunLock take(const std::string& folder);

    RunLock() = default;
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // What the attempt to take the directory gave.
    Outcome outcome() const { return outcome_; }
    // Whether this object holds the directory now.
    bool held() const { return fd_ >= 0; }
    // The process id written by the run that holds the directory, or 0 when
    // it has written none yet.
    pid_t holder() const { return holder_; }
    // Why a run cannot start here, for the fatal message: who holds the
    // directory, or why the lock file failed. Empty when it was taken.
    std::string problem() const;

    // Gives the directory up; does nothing unless held.
    void release();

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::failed;
    pid_t holder_ = 0;
    int error_ = 0;           // errno of a failure
    bool notRegular_ = false; // the lock file's name is taken by something else
    std::string folder_;      // empty: the working directory

    static RunLock takeAt(const char* path);
};

} // namespace orvane
