#include "run/RunLock.h"

#include "model/Error.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane {

namespace {

// The process id at the start of the lock file; 0 when there is none.
pid_t readHolder(int fd)
{
    char text[32];
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 0x7fffffffL) return 0;
    }
    return pid_t(pid);
}

void writeHolder(int fd, pid_t pid)
{
    char digits[24];
    int n = 0;
    unsigned long value = static_cast<unsigned long>(pid);
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 22);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\n';
    // The id is for the message of a refused run; a run whose id cannot be
    // written (a full disk) still holds the directory.
    if (::ftruncate(fd, 0) != 0) return;
    ssize_t written = ::pwrite(fd, text, std::size_t(n) + 1, 0);
    (void)written;
}

} // namespace

RunLock RunLock::take() { return takeAt(runLockFileName); }

RunLock RunLock::take(const std::string& folder)
{
    if (folder.empty() || folder == ".") return take();
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + runLockFileName;
    RunLock lock = takeAt(path.c_str());
    lock.folder_ = folder;
    return lock;
}

RunLock RunLock::takeAt(const char* path)
{
    RunLock lock;
    // Opened without truncation and never written unless taken: a refused run
    // changes nothing. Not followed through a link, and no FIFO can block.
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        lock.error_ = errno;
        return lock;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        lock.notRegular_ = true;
        ::close(fd);
        return lock;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        writeHolder(fd, ::getpid());
        lock.fd_ = fd;
        lock.outcome_ = Outcome::held;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        lock.error_ = errno;
        ::close(fd);
        return lock;
    }
    // The holder writes its id just after it takes the lock: give it a moment.
    lock.outcome_ = Outcome::busy;
    for (int attempt = 0; attempt < 100 && lock.holder_ == 0; ++attempt) {
        lock.holder_ = readHolder(fd);
        if (lock.holder_ == 0) {
            struct timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ::close(fd);
    return lock;
}

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), outcome_(std::exchange(other.outcome_, Outcome::failed)),
      holder_(other.holder_), error_(other.error_), notRegular_(other.notRegular_), folder_(std::move(other.folder_))
{
}

RunLock& RunLock::operator=(RunLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        outcome_ = std::exchange(other.outcome_, Outcome::failed);
        holder_ = other.holder_;
        error_ = other.error_;
        notRegular_ = other.notRegular_;
        folder_ = std::move(other.folder_);
    }
    return *this;
}

RunLock::~RunLock() { release(); }

void RunLock::release()
{
    if (fd_ >= 0) ::close(fd_); // closing the only descriptor drops the lock
    fd_ = -1;
}

std::string RunLock::problem() const
{
    const std::string place = folder_.empty() ? std::string("the working directory") : "the folder " + folder_;
    switch (outcome_) {
    case Outcome::held: return {};
    case Outcome::busy:
        if (holder_ > 0)
            return format("%s is in use by another run, process %ld (it holds %s); "
                          "wait for it to end or run in another directory",
                          place.c_str(), long(holder_), runLockFileName);
        return format("%s is in use by another run (it holds %s); "
                      "wait for it to end or run in another directory",
                      place.c_str(), runLockFileName);
    case Outcome::failed: break;
    }
    if (notRegular_)
        return format("%s cannot be locked: %s is not a regular file", place.c_str(), runLockFileName);
    return format("%s cannot be locked: %s: %s", place.c_str(), runLockFileName, std::strerror(error_));
}

} // namespace orvane
