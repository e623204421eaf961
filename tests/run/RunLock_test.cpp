#include "run/RunLock.h"

#include "run/Simulation.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Every file of the working directory with its content.
std::map<std::string, std::string> directoryContents()
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator("."))
        files[entry.path().filename().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<not a file>";
    return files;
}

TEST(RunLock, OneHolderAtATime)
{
    WorkingDirectory dir;
    RunLock first = RunLock::take();
    ASSERT_EQ(first.outcome(), RunLock::Outcome::held) << first.problem();
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.problem(), "");
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(readFile(runLockFileName), pid + "\n");

    // Another take, even in this process, is refused and names the holder.
    RunLock second = RunLock::take();
    EXPECT_EQ(second.outcome(), RunLock::Outcome::busy);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_TRUE(contains(second.problem(), "process " + pid)) << second.problem();

    // The hold moves with the object.
    RunLock moved = std::move(first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());
    EXPECT_EQ(RunLock::take().outcome(), RunLock::Outcome::busy);

    moved.release();
    EXPECT_FALSE(moved.held());
    {
        RunLock again = RunLock::take();
        EXPECT_TRUE(again.held()) << again.problem();
    }
    EXPECT_TRUE(RunLock::take().held()) << "released when destroyed";
    EXPECT_TRUE(fileExists(runLockFileName)) << "the lock file stays";
}

TEST(RunLock, RefusedRunChangesNoFile)
{
    WorkingDirectory dir;
    // An earlier run's id, longer than this process's, stays as it is.
    writeFile(runLockFileName, "4194303999\n");
    RunLock holder = RunLock::take();
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(readFile(runLockFileName), std::to_string(::getpid()) + "\n") << "the holder replaces the old id";

    writeFile(runLockFileName, "77\n");
    const auto before = directoryContents();
    RunLock refused = RunLock::take();
    EXPECT_EQ(refused.outcome(), RunLock::Outcome::busy);
    EXPECT_EQ(refused.holder(), 77);
    EXPECT_EQ(directoryContents(), before);
}

TEST(RunLock, LockFileNameTakenByAnotherKindOfFile)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* problem;
    };
    const Case cases[] = {
        {"directory", [] { fs::create_directory(runLockFileName); }, "Is a directory"},
        {"pipe", [] { ASSERT_EQ(::mkfifo(runLockFileName, 0644), 0); }, "is not a regular file"},
        {"link", [] { fs::create_symlink("elsewhere", runLockFileName); }, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        c.prepare();
        RunLock lock = RunLock::take();
        EXPECT_EQ(lock.outcome(), RunLock::Outcome::failed);
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(contains(lock.problem(), runLockFileName)) << lock.problem();
        EXPECT_TRUE(contains(lock.problem(), c.problem)) << lock.problem();
        EXPECT_FALSE(fileExists("elsewhere"));
    }
}

// A run while another holds the working directory: refused at once, without
// a log, naming the holder; the files and the model are left alone.
TEST(RunLock, RunIsRefusedWhileTheDirectoryIsHeld)
{
    WorkingDirectory dir;
    StudyArea().write();
    writeFile("log.fil", "the other run's log\n");
    RunLock other = RunLock::take();
    ASSERT_TRUE(other.held());
    const auto before = directoryContents();

    ModelState s;
    RecordingObserver observer;
    s.numRows = 7; // as a running run in this process would hold it
    const RunOutcome ended = runSimulation(s, studyInputs(), observer);

    EXPECT_EQ(ended.ending, RunEnding::failed);
    EXPECT_EQ(exitStatusOf(ended.ending), exitFatal);
    const std::string pid = std::to_string(::getpid());
    EXPECT_TRUE(contains(ended.message, "process " + pid)) << ended.message;
    EXPECT_FALSE(ended.logged);
    EXPECT_TRUE(observer.events.empty()) << "the run does not start";
    EXPECT_EQ(directoryContents(), before);
    EXPECT_EQ(s.numRows, 7);
    EXPECT_EQ(s.logFile, nullptr);
}

// An observer that, at the first checkpoint, tries to take the working
// directory as a second run would.
class LockProbingObserver : public RecordingObserver {
public:
    void holdWhilePaused() override
    {
        RecordingObserver::holdWhilePaused();
        if (probed) return;
        probed = true;
        RunLock probe = RunLock::take();
        heldDuringRun = probe.outcome() == RunLock::Outcome::busy && probe.holder() == ::getpid();
    }
    bool probed = false;
    bool heldDuringRun = false;
};

// The run holds the directory from its start and gives it up however it ends.
TEST(RunLock, RunReleasesTheDirectoryAtEveryEnding)
{
    struct Case {
        const char* name;
        std::function<void(StudyArea&)> change;
        bool completes;
    };
    const Case cases[] = {
        {"normal end", [](StudyArea&) {}, true},
        {"fatal error", [](StudyArea& a) { a.alloc1 = "0 0.0 1 1.0 0\n"; }, false},
        {"no solution",
         [](StudyArea& a) {
             a.demand = "2\n6 6\n9 3\n9 3\n";
             a.allow = "1 0\n0 1\n";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea area;
        c.change(area);
        area.write();
        ModelState s;
        LockProbingObserver observer;
        const RunOutcome ended = runSimulation(s, studyInputs(), observer);
        EXPECT_EQ(ended.ending == RunEnding::completed, c.completes) << ended.message;
        EXPECT_TRUE(observer.heldDuringRun);
        EXPECT_TRUE(RunLock::take().held());
    }
}

} // namespace
} // namespace orvane::test
