#include "ui/WindowRun.h"

#include "ui/WindowFrontend.h"

#include <QMetaObject>

#include <exception>
#include <functional>
#include <utility>

// The observer of the run's thread. Each event becomes a call queued to the
// window's thread with a copy of its data; the calls of one run arrive in
// the order the run made them, and those of a run whose end stopAndWait()
// took are dropped.
class WindowRun::Relay : public orvane::RunObserver {
public:
    explicit Relay(WindowRun& run) : run_(run) {}

    // Set on the window's thread before the run's thread starts.
    void prepare(std::string programPath, unsigned generation)
    {
        programPath_ = std::move(programPath);
        generation_ = generation;
    }

    void runStarted() override { post([](WindowFrontend& f) { f.runStarted(); }); }
    void loading() override { post([](WindowFrontend& f) { f.loading(); }); }
    void inputsLoaded() override { post([](WindowFrontend& f) { f.inputsLoaded(); }); }
    void yearStarted(const orvane::YearOfRun& year) override
    {
        post([year](WindowFrontend& f) { f.yearStarted(year); });
    }
    void computingSuitability(const orvane::YearOfRun& year, int averageLimitMark) override
    {
        post([year, averageLimitMark](WindowFrontend& f) { f.computingSuitability(year, averageLimitMark); });
    }
    void iterationProgress(const orvane::IterationProgress& progress) override
    {
        post([progress](WindowFrontend& f) { f.iterationProgress(progress); });
    }
    void yearAccepted(const orvane::YearAccepted& accepted) override
    {
        post([accepted](WindowFrontend& f) { f.yearAccepted(accepted); });
    }
    void runFinished(bool autonomousChange) override
    {
        post([autonomousChange](WindowFrontend& f) { f.runFinished(autonomousChange); });
    }
    void warning(const std::string& message) override
    {
        post([message](WindowFrontend& f) { f.warning(message); });
    }

    // Waits here while the window asks for a pause and no stop; the window
    // hears when the wait begins and when it ends.
    void holdWhilePaused() override
    {
        std::unique_lock<std::mutex> lock(run_.mutex_);
        const auto released = [this] { return !run_.control_.pauseAsked || run_.control_.stopAsked; };
        if (released()) return;
        lock.unlock();
        tellHeld(true);
        lock.lock();
        run_.released_.wait(lock, released);
        lock.unlock();
        tellHeld(false);
    }

    // A stop asked for since the last checkpoint, taken once.
    bool stopRequested() override
    {
        const std::lock_guard<std::mutex> lock(run_.mutex_);
        if (!run_.control_.stopAsked) return false;
        run_.control_.stopAsked = false;
        run_.control_.stopTaken = true;
        return true;
    }

    std::string programPath() const override { return programPath_; }

    // Queues fn to the window's thread.
    void queue(std::function<void()> fn)
    {
        const unsigned generation = generation_;
        WindowRun* run = &run_;
        QMetaObject::invokeMethod(
            run,
            [run, generation, fn = std::move(fn)] {
                if (run->generation_ == generation) fn();
            },
            Qt::QueuedConnection);
    }

private:
    template <typename Show>
    void post(Show show)
    {
        WindowFrontend* frontend = &run_.frontend_;
        queue([frontend, show = std::move(show)] { show(*frontend); });
    }

    void tellHeld(bool held)
    {
        WindowRun* run = &run_;
        queue([run, held] { run->setHeld(held); });
    }

    WindowRun& run_;
    std::string programPath_;
    unsigned generation_ = 0;
};

WindowRun::WindowRun(WindowFrontend& frontend, QObject* parent)
    : QObject(parent), frontend_(frontend), relay_(std::make_unique<Relay>(*this))
{
}

WindowRun::~WindowRun() { stopAndWait(); }

orvane::RunObserver& WindowRun::observer() { return *relay_; }

void WindowRun::start(const orvane::Study& study, const orvane::RunOptions& options, const std::string& programPath)
{
    if (active()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        control_ = Control{};
    }
    held_ = false;
    lastEnd_.reset();
    const unsigned generation = ++generation_;
    relay_->prepare(programPath, generation);
    thread_ = std::thread([this, study, options] {
        End end;
        try {
            end.result = study.run(options, relay_.get());
        } catch (const std::exception& failure) {
            end.failure = QString::fromLocal8Bit(failure.what());
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            end.stopTaken = control_.stopTaken;
            lastEnd_ = end;
        }
        // The last call of the run: the window joins the thread when it
        // takes it, after every event before it.
        relay_->queue([this, end] { finish(end); });
    });
}

void WindowRun::pause()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    control_.pauseAsked = true;
}

void WindowRun::resume()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        control_.pauseAsked = false;
    }
    released_.notify_all();
}

void WindowRun::requestStop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        control_.stopAsked = true;
        control_.pauseAsked = false;
    }
    released_.notify_all();
}

std::optional<WindowRun::End> WindowRun::stopAndWait()
{
    if (!active()) return std::nullopt;
    requestStop();
    thread_.join();
    // The calls the run queued, its end among them, are not for the window.
    ++generation_;
    setHeld(false);
    return lastEnd_;
}

void WindowRun::finish(End end)
{
    thread_.join();
    setHeld(false);
    emit ended(end);
}

void WindowRun::setHeld(bool held)
{
    if (held_ == held) return;
    held_ = held;
    emit heldChanged(held);
}
