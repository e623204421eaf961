#include "model/Threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

namespace orvane {

int defaultThreadCount()
{
    if (const char* env = std::getenv("ORVANE_THREADS")) {
        int n = std::atoi(env);
        if (n >= 1) return n;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores >= 1 ? int(cores) : 1;
}

namespace {

// How long a thread waits for the next job, or for the others to finish
// theirs, before it sleeps: the passes of a year follow each other within
// some tens of microseconds, and waking a sleeping thread costs far more,
// above all on a virtual machine. Short enough that a waiting thread takes
// little from other programs on the same cores.
constexpr std::chrono::microseconds spinTime{100};

inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits up to spinTime for done() to hold; true when it does.
template <class Done>
bool spinUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + spinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            pauseBriefly();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

} // namespace

// A fixed set of worker threads that run one job at a time, until the pool
// is destroyed.
class RunThreads::Pool {
public:
    explicit Pool(int workers)
    {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(i + 1); });
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Runs job(block) for blocks 0..blocks-1; the caller runs block 0.
    void run(int blocks, const std::function<void(int)>& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            blocks_ = blocks;
            pending_.store(blocks - 1, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        job(0);
        spinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; });
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_.load(std::memory_order_relaxed) == 0; });
        job_ = nullptr;
    }

private:
    void work(int block)
    {
        unsigned long seen = 0;
        for (;;) {
            const std::function<void(int)>* job;
            spinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_relaxed) != seen; });
                if (stopping_) return;
                seen = generation_.load(std::memory_order_relaxed);
                if (block >= blocks_) continue;
                job = job_;
            }
            (*job)(block);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    int blocks_ = 0;
    std::atomic<int> pending_{0};
    std::atomic<unsigned long> generation_{0};
    bool stopping_ = false;
};

RunThreads::RunThreads() : RunThreads(0) {}

RunThreads::RunThreads(int count) : count_(count >= 1 ? count : defaultThreadCount()) {}

RunThreads::~RunThreads() = default;

void RunThreads::setCount(int count)
{
    const int next = count >= 1 ? count : defaultThreadCount();
    std::lock_guard<std::mutex> lock(mutex_);
    if (next == count_) return;
    count_ = next;
    pool_.reset();
}

void RunThreads::run(int blocks, const std::function<void(int)>& job) const
{
    if (blocks <= 1) {
        if (blocks == 1) job(0);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pool_) pool_ = std::make_unique<Pool>(count_ - 1);
    pool_->run(blocks, job);
}

} // namespace orvane
