#pragma once

#include "orvane/events.h"
#include "orvane/orvane.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class WindowFrontend;

// A run started from the window, on a thread of its own.
//
// The thread runs Study::run of the library interface with an observer
// whose events cross to the window's thread as queued calls that carry
// copies of their data, in the order the run made them, and land on the
// window through WindowFrontend; the run keeps its state to itself. Pause
// and Stop act on the run's thread at its checkpoints: a paused run waits
// in the observer's holdWhilePaused on a condition variable, and a stop
// (the observer's stopRequested) releases a pause. When the run is over,
// its thread is joined on the window's thread and ended() tells how it
// ended, with the run's result.
//
// The object lives on the window's thread; every member function is called
// there.
class WindowRun : public QObject {
    Q_OBJECT

public:
    // How a run ended: its result, or the text of any other failure that
    // ended it; and whether it took a stop of the user's.
    struct End {
        std::optional<orvane::RunResult> result;
        QString failure;
        bool stopTaken = false;
    };

    explicit WindowRun(WindowFrontend& frontend, QObject* parent = nullptr);
    // Stops a run that is still going and waits for its thread.
    ~WindowRun() override;

    // Starts the study's run with options on a new thread; programPath
    // goes into the no-solution report. Not while active().
    void start(const orvane::Study& study, const orvane::RunOptions& options, const std::string& programPath);
    // From start() until its end has been taken on the window's thread.
    bool active() const { return thread_.joinable(); }

    // Asks the run to wait at its next checkpoint until resume() or
    // requestStop().
    void pause();
    void resume();
    // Asks the run to end at its next checkpoint, "stopped by the user";
    // a paused run is let go to end at once.
    void requestStop();
    // The run waits at a checkpoint, as its thread last told the window.
    bool held() const { return held_; }

    // Asks the run to stop and waits for its thread; ended() is not
    // emitted for it, its end is returned instead (none when no run was
    // going). For a window that goes away during a run.
    std::optional<End> stopAndWait();

    // What the run's thread reports to and asks of: events sent on to the
    // window's thread, checkpoints held while paused. Exposed for tests,
    // which may play the run's part on a thread of their own.
    orvane::RunObserver& observer();

signals:
    // The run is over and its thread joined.
    void ended(const WindowRun::End& end);
    // The run began or stopped waiting at a checkpoint.
    void heldChanged(bool held);

private:
    class Relay;
    friend class Relay;

    // The controls the two threads share, under mutex_.
    struct Control {
        bool pauseAsked = false;
        bool stopAsked = false;
        bool stopTaken = false;
    };

    void finish(End end);
    void setHeld(bool held);

    WindowFrontend& frontend_;
    std::unique_ptr<Relay> relay_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    Control control_;
    // The end of the latest run, written by its thread as its last act.
    std::optional<End> lastEnd_;
    bool held_ = false;
    // Counts the runs started, so that the end of a run that stopAndWait()
    // already took is not reported.
    unsigned generation_ = 0;
};
