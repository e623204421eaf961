#include "run/RunLock.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {
namespace {

TEST(Runner, CommandLineIsChecked)
{
    WorkingDirectory dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {{}, 64, "a demand file and a region file are needed"},
        {{"demand.in1"}, 64, "usage: orvane-run"},
        {{"a", "b", "c", "d"}, 64, "too many arguments"},
        {{"--frobnicate", "demand.in1", "region.fil"}, 64, "unknown option --frobnicate"},
        {{"-x", "demand.in1", "region.fil"}, 64, "unknown option -x"},
        // Threads: 1 to 256, a whole decimal number.
        {{"-j", "0", "demand.in1", "region.fil"}, 64, "not a number of threads: 0"},
        {{"-j", "257", "demand.in1", "region.fil"}, 64, "not a number of threads: 257"},
        {{"-j", "x", "demand.in1", "region.fil"}, 64, "not a number of threads: x"},
        {{"--threads", "4x", "demand.in1", "region.fil"}, 64, "not a number of threads: 4x"},
        {{"demand.in1", "region.fil", "-j"}, 64, "-j needs a number of threads"},
        // The limits themselves are taken: the options are read up to --help.
        {{"-j", "1", "--help"}, 0, "usage: orvane-run"},
        {{"--threads", "256", "--help"}, 0, "usage: orvane-run"},
        {{"--meta-model", "--prepare-probability-maps", "demand.in1", "region.fil"}, 64, "exclude each other"},
        {{"demand.in1", "region.fil", "--crs"}, 64, "--crs needs a reference system"},
        {{"--crs", "", "demand.in1", "region.fil"}, 64, "--crs needs a reference system"},
        {{"--geotiff", "--crs", "EPSG:32631", "--help"}, 0, "--geotiff"},
        {{"--help"}, 0, "usage: orvane-run"},
        {{"--version"}, 0, "orvane-run 2.0"},
        {{"-C", "no-such-directory", "demand.in1", "region.fil"}, 1, "cannot enter no-such-directory"},
    };
    for (const Case& c : cases) {
        std::string commandLine = "orvane-run";
        for (const std::string& arg : c.args) commandLine += " " + arg;
        SCOPED_TRACE(commandLine);
        ProcessResult result = runOrvane(c.args);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_TRUE(contains(result.output, c.output)) << result.output;
    }
    EXPECT_FALSE(fileExists("log.fil"));
}

TEST(Runner, CompleteRunInAnotherDirectory)
{
    WorkingDirectory dir;
    std::filesystem::create_directory("area");
    std::filesystem::current_path("area");
    StudyArea().write();
    std::filesystem::current_path("..");
    ProcessResult result = runOrvane({"-C", "area", "demand.in1", "region.fil"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    std::string log = readFile("area/log.fil");
    EXPECT_TRUE(contains(log, "______   year 2  ______")) << log;
    EXPECT_TRUE(endsWith(log, " -- \n\n\n"));
    EXPECT_TRUE(contains(result.output, "year 2 of 2")) << result.output;

    ProcessResult quiet = runOrvane({"-q", "-C", "area", "demand.in1", "region.fil"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.output, "");
}

// A study of 1500 rows, past the 1440 of the grid limits: refused as ever
// without --large-grids, run to its end with it.
TEST(Runner, LargeGridsOnlyWhenAskedFor)
{
    WorkingDirectory dir;
    StudyArea area;
    const int rows = 1500;
    area.main1.replace(area.main1.find("3 4\n"), 4, std::to_string(rows) + " 2\n");
    area.region.clear();
    area.landUse.clear();
    area.driver0.clear();
    for (int r = 0; r < rows; ++r) {
        area.region += "0 0\n";
        area.landUse += "0 1\n";
        area.driver0 += std::to_string(r % 7) + " 0.5\n";
    }
    area.demand = "2\n1500 1500\n1500 1500\n1500 1500\n";
    area.write();

    const ProcessResult refused = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(contains(readFile("log.fil"), "MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: 1500 "
                                              "rows, at most 1440)\n larger grids run with --large-grids"));
    EXPECT_TRUE(contains(refused.output, "larger grids run with --large-grids")) << refused.output;
    EXPECT_FALSE(fileExists("cov_all.1"));

    // Run on one thread and on two: the same maps.
    const std::vector<std::string> outputs = {"cov_all.1", "cov_all.2", "age.0", "age.1", "age.2"};
    std::vector<std::string> byThreads[2];
    for (int threads : {1, 2}) {
        const ProcessResult taken =
            runOrvane({"-q", "-j", std::to_string(threads), "--large-grids", "demand.in1", "region.fil"});
        EXPECT_EQ(taken.exitStatus, 0) << taken.output;
        for (const std::string& name : outputs) byThreads[threads - 1].push_back(readFile(name));
    }
    EXPECT_EQ(byThreads[0], byThreads[1]);
    std::istringstream map(readFile("cov_all.2"));
    int value = 0, cells = 0;
    while (map >> value) ++cells;
    EXPECT_EQ(cells, rows * 2);
}

// Within the limits, --large-grids changes nothing of a run's outputs.
TEST(Runner, LargeGridsLeaveASmallStudyAsItIs)
{
    WorkingDirectory dir;
    StudyArea().write();
    const std::vector<std::string> outputs = {"cov_all.1", "cov_all.2", "age.0", "age.1", "age.2"};
    std::vector<std::string> seen[2];
    for (int large : {0, 1}) {
        std::vector<std::string> arguments = {"-q", "demand.in1", "region.fil"};
        if (large) arguments.insert(arguments.begin(), "--large-grids");
        const ProcessResult run = runOrvane(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        for (const std::string& name : outputs) seen[large].push_back(readFile(name));
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// A grid the memory cannot hold is refused before anything is allocated,
// with both figures; the maps of main.1's size are never read.
TEST(Runner, StudyBeyondTheMemoryIsRefusedAtOnce)
{
    WorkingDirectory dir;
    StudyArea area;
    area.main1.replace(area.main1.find("3 4\n"), 4, "2000000 2000000\n");
    area.write();
    const ProcessResult refused = runOrvane({"--large-grids", "demand.in1", "region.fil"});
    EXPECT_EQ(refused.exitStatus, 1);
    // 4e12 cells of 4 bytes in 8 grids (one driving factor, two suitability
    // grids, four int grids, the allocation engine's codes): 119209.3 GiB.
    EXPECT_TRUE(contains(refused.output, "this study needs 119209.3 GiB; ")) << refused.output;
    EXPECT_TRUE(contains(refused.output, " GiB are available (grids of 2000000 x 2000000 cells")) << refused.output;
    EXPECT_FALSE(fileExists("age.0"));
}

TEST(Runner, FatalEndingsExitWithStatusOne)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* logTail; // nullptr: no log file
        const char* output;
        bool logged; // the log holds the message, and the output says so
    };
    const Case cases[] = {
        {"missing main.1", [] { writeFile("main.1", ""), std::filesystem::remove("main.1"); },
         " demand file used: demand.in1\n region file used: region.fil\n", "main.1", false},
        {"log file that cannot be created", [] { std::filesystem::create_directory("log.fil"); }, nullptr,
         "log.fil cannot be created", false},
        {"dimension error",
         [] {
             StudyArea area;
             area.main1.replace(area.main1.find("3 4"), 3, "1441 4");
             writeFile("main.1", area.main1);
         },
         "\n MAXIMUM DIMENSIONS of attribute file EXCEEDED -- Exit (main.1: 1441 rows, at most 1440)\n larger grids "
         "run with --large-grids (in the window: Mode > Large grids), as far as memory allows",
         "larger grids run with --large-grids", true},
        // Opening a FIFO to write would wait for a reader for ever.
        {"a FIFO named log.fil", [] { ASSERT_EQ(::mkfifo("log.fil", 0644), 0); }, nullptr,
         "log.fil cannot be created in the working directory: the name is held by a FIFO, not a regular file",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        StudyArea().write();
        c.prepare();
        // Quiet, as in a batch: the error is printed all the same.
        ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_TRUE(contains(result.output, c.output)) << result.output;
        EXPECT_EQ(contains(result.output, "see log.fil for details"), c.logged) << result.output;
        EXPECT_FALSE(contains(result.output, "LOG.FIL")) << result.output;
        if (c.logTail) {
            EXPECT_TRUE(endsWith(readFile("log.fil"), c.logTail)) << readFile("log.fil");
        }
    }
}

// log.fil is an output like the maps: a link of that name is replaced by the
// log, and what it pointed to is left as it was.
TEST(Runner, ALinkNamedLogFilIsReplacedNotFollowed)
{
    for (const std::string target : {"main.1", "outside", "/dev/full"}) {
        SCOPED_TRACE(target);
        WorkingDirectory dir;
        StudyArea().write();
        // A file of another folder, beside this one.
        const std::filesystem::path outside = dir.path().string() + "-outside.txt";
        writeFile(outside, "a file of another folder\n");
        const std::string main1 = readFile("main.1");
        std::filesystem::create_symlink(target == "outside" ? outside.string() : target, "log.fil");
        const ProcessResult result = runOrvane({"-q", "demand.in1", "region.fil"});
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(std::filesystem::symlink_status("log.fil").type(), std::filesystem::file_type::regular);
        EXPECT_TRUE(contains(readFile("log.fil"), "End of simulation"));
        EXPECT_EQ(readFile("main.1"), main1);
        EXPECT_EQ(readFile(outside), "a file of another folder\n");
        std::filesystem::remove(outside);
    }
}

// A process that holds the working directory as a run does, until it is
// killed; killed at the latest when the test ends.
class HoldingProcess {
public:
    HoldingProcess()
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on: the test process has threads.
            ::close(ready[0]);
            RunLock lock = RunLock::take();
            char held = lock.held() ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char held = 'n';
        if (pid_ > 0 && ::read(ready[0], &held, 1) == 1) held_ = held == 'y';
        ::close(ready[0]);
    }
    ~HoldingProcess() { kill(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool held() const { return held_; }

    void kill()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST(Runner, SecondRunIsRefusedWhileAnotherHoldsTheDirectory)
{
    WorkingDirectory dir;
    StudyArea().write();
    HoldingProcess other;
    ASSERT_GT(other.pid(), 0);
    ASSERT_TRUE(other.held());

    for (const char* quiet : {"-q", "--"}) {
        SCOPED_TRACE(quiet);
        ProcessResult refused = runOrvane({quiet, "demand.in1", "region.fil"});
        EXPECT_EQ(refused.exitStatus, 1) << refused.output;
        EXPECT_TRUE(contains(refused.output, "in use by another run, process " + std::to_string(other.pid())))
            << refused.output;
        EXPECT_FALSE(contains(refused.output, "log.fil")) << refused.output;
        EXPECT_FALSE(fileExists("log.fil"));
        EXPECT_FALSE(fileExists("age.0"));
        EXPECT_EQ(readFile(runLockFileName), std::to_string(other.pid()) + "\n");
    }

    // Killed, the holder leaves the directory free.
    other.kill();
    ProcessResult after = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(after.exitStatus, 0) << after.output;
    EXPECT_TRUE(fileExists("cov_all.2"));
}

} // namespace
} // namespace orvane::test

namespace orvane::test {
namespace {

// A second scenario run in the folder of a first one that fails in its
// second year leaves its own first year and no map of the first scenario;
// a run without --geotiff leaves no GeoTIFF of an earlier one.
TEST(Runner, AFailedScenarioLeavesNoMapOfAnEarlierOne)
{
    WorkingDirectory dir;
    StudyArea first;
    first.write();
    const ProcessResult done = runOrvane({"-q", "--geotiff", "demand.in1", "region.fil"});
    ASSERT_EQ(done.exitStatus, 0) << done.output;
    for (const char* name : {"cov_all.1", "cov_all.2", "age.1", "age.2", "cov_all.2.tif", "age.2.tif"})
        ASSERT_TRUE(fileExists(name)) << name;

    // Year 2 asks for more cells of type 0 than the study area has.
    StudyArea second;
    second.demand = "2\n6 6\n6 6\n13 6\n";
    second.write();
    const std::string landUse = readFile("cov_all.0");
    const ProcessResult failed = runOrvane({"-q", "demand.in1", "region.fil"});
    EXPECT_EQ(failed.exitStatus, 2) << failed.output;
    EXPECT_TRUE(fileExists("cov_all.1"));
    EXPECT_TRUE(fileExists("age.1"));
    for (const char* name : {"cov_all.2", "age.2", "cov_all.1.tif", "cov_all.2.tif", "age.1.tif", "age.2.tif",
                             "cov_all.1.tif.aux.xml"})
        EXPECT_FALSE(fileExists(name)) << name;
    // What the run reads stays.
    EXPECT_EQ(readFile("cov_all.0"), landUse);
    EXPECT_TRUE(fileExists("age.0"));
}

} // namespace
} // namespace orvane::test

namespace orvane::test {
namespace {

// --demand, --region and --regression name files anywhere; a run with them
// writes the bytes of the run that finds the same files under their usual
// names.
TEST(Runner, InputFilesNamedAnywhere)
{
    WorkingDirectory dir;
    std::filesystem::create_directory("study");
    std::filesystem::current_path("study");
    StudyArea().write();
    std::filesystem::current_path("..");
    std::filesystem::create_directory("elsewhere");
    std::filesystem::copy_file("study/demand.in1", "elsewhere/scenario.dem");
    std::filesystem::copy_file("study/region.fil", "elsewhere/zones.asc");
    std::filesystem::copy_file("study/alloc1.reg", "elsewhere/fitted.reg");
    const std::string elsewhere = std::filesystem::absolute("elsewhere").string();

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        const char* says; // in the output, or nullptr
    };
    const Case cases[] = {
        {"as ever", {"demand.in1", "region.fil"}, 0, nullptr},
        {"by option", {"--demand", elsewhere + "/scenario.dem", "--region", elsewhere + "/zones.asc"}, 0, nullptr},
        {"one by option", {"--region", "../elsewhere/zones.asc", "demand.in1"}, 0, nullptr},
        {"another regression file", {"--regression", elsewhere + "/fitted.reg", "demand.in1", "region.fil"}, 0,
         nullptr},
        {"a regression file that is not there", {"--regression", "nowhere.reg", "demand.in1", "region.fil"}, 1,
         "no file: nowhere.reg"},
        {"a mode after the options", {"--demand", "demand.in1", "--region", "region.fil", "0"}, 0, nullptr},
        {"too many arguments", {"--demand", "demand.in1", "region.fil", "1", "2"}, 64, "too many arguments"},
        {"no region", {"--demand", "demand.in1"}, 64, "a demand file and a region file are needed"},
    };
    std::string reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"-q", "-C", "study", "--output", "../out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult run = runOrvane(arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
        if (c.says) {
            EXPECT_TRUE(contains(run.output, c.says)) << run.output;
            continue;
        }
        const std::string maps = readFile("out/cov_all.1") + readFile("out/cov_all.2") + readFile("out/age.2");
        if (reference.empty())
            reference = maps;
        else
            EXPECT_EQ(maps, reference);
    }
}

} // namespace
} // namespace orvane::test
