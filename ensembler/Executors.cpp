#include "ensembler/Executors.h"

#include "command/Command.h"
#include "command/CommandLine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#ifdef ORVANE_WITH_MPI
#include <mpi.h>
#endif

namespace orvane {

void concurrentOption(CommandLine& line, int& concurrent, const std::string& what)
{
    line.option("--concurrent", "N", "needs a number of runs",
                "run N " + what + " at once in each process (default: the\nplan's concurrent, else the cores over the "
                "plan's threads)",
                [&concurrent](const std::string& as, const std::string& value) {
                    unsigned long long n = 0;
                    if (!parseCount(value.c_str(), n) || n < 1 || n > 1024)
                        return as + " needs a number of runs from 1 to 1024";
                    concurrent = int(n);
                    return std::string();
                });
}

std::string endingText(Ending ending)
{
    std::string text = endingName(ending);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

Ranks::Ranks(int& argc, char**& argv) : processes_(argc, argv)
{
    // Only the main thread of a rank calls MPI; the runs are threads of
    // their own.
    rank_ = processes_.rank();
    size_ = processes_.count();
}

Ranks::~Ranks() = default;

void Ranks::abort(int status) const { processes_.abort(status); }

namespace {

// The messages between the ranks.
enum Tag : int {
    // A rank has a free place: its first requests, one per place.
    tagRequest = 1,
    // A job ended on a rank, whose place is free again: index, ending and
    // message.
    tagDone = 2,
    // Rank 0 hands out a job (its text), or, empty, retires the place.
    tagAssign = 3,
};

// The pool's places on this rank: a thread each, which runs the jobs
// given to it; their outcomes are collected for the main thread.
class Places {
public:
    Places(const Study& study, int concurrent) : pool_(study, concurrent)
    {
        for (int p = 0; p < pool_.concurrent(); ++p) threads_.emplace_back([this] { work(); });
    }
    ~Places()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        waiting_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    int size() const { return pool_.concurrent(); }

    void start(MemberJob job)
    {
        ++running_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
        }
        waiting_.notify_one();
    }

    // The jobs given and not yet collected as ended.
    int running() const { return running_; }

    // The outcomes that came since the last call; waits up to wait for one.
    std::vector<MemberOutcome> ended(std::chrono::microseconds wait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.empty() && wait.count() > 0) changed_.wait_for(lock, wait);
        std::vector<MemberOutcome> out(ended_.begin(), ended_.end());
        ended_.clear();
        running_ -= int(out.size());
        return out;
    }

private:
    void work()
    {
        for (;;) {
            MemberJob job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waiting_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            MemberOutcome outcome;
            try {
                outcome = pool_.run(job);
            } catch (const std::exception& error) {
                outcome.index = job.index;
                outcome.ending = Ending::failed;
                outcome.message = error.what();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ended_.push_back(std::move(outcome));
            changed_.notify_all();
        }
    }

    MemberPool pool_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::condition_variable changed_;
    std::deque<MemberJob> queue_;
    std::deque<MemberOutcome> ended_;
    bool closing_ = false;
    int running_ = 0;
};

#ifdef ORVANE_WITH_MPI
std::string outcomeText(const MemberOutcome& outcome)
{
    std::string text(sizeof(int) * 2, '\0');
    const int head[2] = {outcome.index, int(outcome.ending)};
    std::memcpy(text.data(), head, sizeof head);
    return text + outcome.message;
}

MemberOutcome outcomeOfText(const std::string& text)
{
    MemberOutcome outcome;
    int head[2] = {0, 0};
    std::memcpy(head, text.data(), sizeof head);
    outcome.index = head[0];
    outcome.ending = Ending(head[1]);
    outcome.message = text.substr(sizeof head);
    return outcome;
}

void sendText(const std::string& text, int rank, int tag)
{
    MPI_Send(text.data(), int(text.size()), MPI_CHAR, rank, tag, MPI_COMM_WORLD);
}

// A message waiting for this rank, if any: its source, tag and text.
bool receiveAny(int& source, int& tag, std::string& text)
{
    int waiting = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status);
    if (!waiting) return false;
    int count = 0;
    MPI_Get_count(&status, MPI_CHAR, &count);
    text.assign(std::size_t(count), '\0');
    MPI_Recv(text.data(), count, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    source = status.MPI_SOURCE;
    tag = status.MPI_TAG;
    return true;
}
#endif

} // namespace

struct JobRunner::State {
    const Ranks& ranks;
    Places places;
    // Rank 0: the free places of the other ranks, by rank, in the order
    // their requests came.
    std::deque<int> freePlaces;
    // Rank 0: the places of the other ranks not yet retired.
    int placesOut = 0;
    // Rank 0: what handing out has cost so far (coordination()).
    int jobsSent = 0;
    std::chrono::steady_clock::duration coordinating{};

    State(const Ranks& r, const Study& study, int concurrent) : ranks(r), places(study, concurrent) {}
};

JobRunner::JobRunner(const Ranks& ranks, const Study& study, int concurrent)
    : state_(std::make_unique<State>(ranks, study, concurrent))
{
    // Every other rank has as many places as this one.
    state_->placesOut = (ranks.size() - 1) * state_->places.size();
}

JobRunner::~JobRunner()
{
#ifdef ORVANE_WITH_MPI
    State& s = *state_;
    if (s.ranks.distributed() && s.ranks.rank() == 0) {
        // Every place of the other ranks is retired: those free now, then
        // those whose requests have not come yet.
        while (s.placesOut > 0) {
            while (!s.freePlaces.empty()) {
                sendText({}, s.freePlaces.front(), tagAssign);
                s.freePlaces.pop_front();
                --s.placesOut;
            }
            int source = 0, tag = 0;
            std::string text;
            if (receiveAny(source, tag, text)) {
                if (tag == tagRequest) s.freePlaces.push_back(source);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
#endif
}

void JobRunner::run(const std::vector<MemberJob>& jobs, const std::function<void(const MemberOutcome&)>& finished)
{
    State& s = *state_;
    std::size_t next = 0;
    std::size_t done = 0;
    while (done < jobs.size()) {
        // This rank's own places first take what is left, then the others'.
        while (next < jobs.size() && s.places.running() < s.places.size()) s.places.start(jobs[next++]);
#ifdef ORVANE_WITH_MPI
        if (s.ranks.distributed()) {
            using Clock = std::chrono::steady_clock;
            Clock::time_point began = Clock::now();
            while (next < jobs.size() && !s.freePlaces.empty()) {
                sendText(jobText(jobs[next++]), s.freePlaces.front(), tagAssign);
                s.freePlaces.pop_front();
                ++s.jobsSent;
            }
            s.coordinating += Clock::now() - began;
            int source = 0, tag = 0;
            std::string text;
            bool received = false;
            // Timed from here to a message taken in; the probe that finds
            // none is a wait, not counted.
            began = Clock::now();
            while (receiveAny(source, tag, text)) {
                received = true;
                if (tag == tagDone) {
                    ++done;
                    const MemberOutcome outcome = outcomeOfText(text);
                    s.coordinating += Clock::now() - began;
                    if (finished) finished(outcome);
                    began = Clock::now();
                }
                // A job's end frees its place, as a request does.
                s.freePlaces.push_back(source);
                if (next < jobs.size()) {
                    sendText(jobText(jobs[next++]), s.freePlaces.front(), tagAssign);
                    s.freePlaces.pop_front();
                    ++s.jobsSent;
                }
                s.coordinating += Clock::now() - began;
                began = Clock::now();
            }
            for (const MemberOutcome& outcome : s.places.ended(std::chrono::microseconds(received ? 0 : 200))) {
                ++done;
                if (finished) finished(outcome);
            }
            continue;
        }
#endif
        for (const MemberOutcome& outcome : s.places.ended(std::chrono::milliseconds(100))) {
            ++done;
            if (finished) finished(outcome);
        }
    }
}

JobRunner::Coordination JobRunner::coordination() const
{
    return {state_->jobsSent, std::chrono::duration<double>(state_->coordinating).count()};
}

void JobRunner::serve()
{
#ifdef ORVANE_WITH_MPI
    State& s = *state_;
    if (!s.ranks.distributed() || s.ranks.rank() == 0) return;
    int places = s.places.size();
    for (int p = 0; p < places; ++p) sendText({}, 0, tagRequest);
    while (places > 0 || s.places.running() > 0) {
        int source = 0, tag = 0;
        std::string text;
        bool received = false;
        while (receiveAny(source, tag, text)) {
            received = true;
            if (tag != tagAssign) continue;
            if (text.empty())
                --places;
            else
                s.places.start(jobOfText(text));
        }
        for (const MemberOutcome& outcome : s.places.ended(std::chrono::microseconds(received ? 0 : 200)))
            sendText(outcomeText(outcome), 0, tagDone);
    }
#endif
}

} // namespace orvane
