// A run leaves every output complete or absent: on a full disk, with a
// directory in the way of a map, and when it is killed at any moment.

#include "io/FileWriting.h"
#include "support/StudyArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// orvane-run started in the background on directory, with stdout and stderr
// going to the file output. With a fileSizeLimit the program may not make
// any file larger, and a write beyond it fails (SIGXFSZ is ignored).
class BackgroundRun {
public:
    BackgroundRun(const fs::path& directory, const fs::path& output, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        std::vector<std::string> args = {ORVANE_RUN_PATH, "-C", directory.string(), "demand.in1", "region.fil"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (fileSizeLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~BackgroundRun()
    {
        kill();
        wait();
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // Kills the program unless it has already ended.
    void kill()
    {
        if (!poll()) ::kill(pid_, SIGKILL);
    }

    // Whether the program has ended, without waiting.
    bool poll()
    {
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    // Waits for the end: the exit status, or 128 plus the signal that ended it.
    int wait()
    {
        while (!ended_) {
            if (::waitpid(pid_, &status_, 0) == pid_) ended_ = true;
            else if (errno != EINTR) return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

int runToEnd(const fs::path& directory, const fs::path& output, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    BackgroundRun run(directory, output, fileSizeLimit);
    return run.wait();
}

std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> temporaryFilesIn(const fs::path& directory)
{
    std::vector<std::string> found;
    for (const std::string& name : namesIn(directory))
        if (name.find(temporaryFileSuffix) != std::string::npos) found.push_back(name);
    return found;
}

// cov_all.N or age.N.
bool isMapName(const std::string& name)
{
    for (const std::string prefix : {"cov_all.", "age."}) {
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            return true;
    }
    return false;
}

// Maps are too long to show when they differ.
bool sameContent(const fs::path& file, const fs::path& reference)
{
    return fileExists(file) && readFile(file) == readFile(reference);
}

// Why text is not a complete raster of the given number of cells, as the
// writer leaves it: six header lines when header is set, then exactly cells
// numbers, each followed by its line end ("\n", or "\n " in an age map).
// Empty when it is complete.
std::string incompleteMap(const std::string& text, bool header, int cells)
{
    std::istringstream in(text);
    std::string line;
    if (header) {
        static const char* const keywords[] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
        for (const char* keyword : keywords) {
            if (!std::getline(in, line) || line.rfind(keyword, 0) != 0) return std::string("no header line ") + keyword;
        }
    }
    int values = 0;
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        std::strtod(token.c_str(), &end);
        if (*end != '\0') return "not a number: " + token;
        ++values;
    }
    if (values != cells) return std::to_string(values) + " values";
    if (!(text.ends_with("\n") || text.ends_with("\n "))) return "no line end after the last value";
    return {};
}

// ---- a full disk -------------------------------------------------------------

// 60 x 100 cells of two types that may not convert: every cell keeps its
// type and grows one year older each year. From initial ages of 8, age.2
// ("10\n ") is a third larger than age.1 ("9\n "), so that a limit between
// them lets year 1 complete and fails age.2.
constexpr int diskRows = 60;
constexpr int diskCols = 100;

std::string gridText(const std::function<std::string(int col)>& cell)
{
    std::string text;
    for (int row = 0; row < diskRows; ++row) {
        for (int col = 0; col < diskCols; ++col) text += cell(col) + (col + 1 < diskCols ? " " : "\n");
    }
    return text;
}

void writeDiskArea()
{
    StudyArea area;
    area.main1 = "2 1 2 1\n"
                 "60 100\n"
                 "1.0 1000 2000\n"
                 "0 1\n"
                 "0.5 0.5\n"
                 "0 0.5 1\n"
                 "2000 2003\n"
                 "0\n"
                 "0 0\n"
                 "0\n"
                 "0\n"
                 "0\n"
                 "0.05\n";
    area.region = gridText([](int) { return "0"; });
    area.landUse = gridText([](int col) { return col < diskCols / 2 ? "0" : "1"; });
    area.driver0 = gridText([](int col) { return std::to_string(col % 10) + ".5"; });
    area.demand = "3\n3000 3000\n3000 3000\n3000 3000\n3000 3000\n";
    area.allow = "1 0\n0 1\n";
    area.write();
    writeFile("age.0", gridText([](int) { return "8"; }));
}

// A tmpfs of the given size mounted on directory for the life of the object.
class SmallDisk {
public:
    SmallDisk(const fs::path& directory, std::uintmax_t bytes) : directory_(directory)
    {
        fs::create_directory(directory);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path directory_;
    bool mounted_ = false;
};

constexpr std::uintmax_t pageSize = 4096;
std::uintmax_t pagesOf(const fs::path& file) { return (fs::file_size(file) + pageSize - 1) / pageSize; }

TEST(CompleteFiles, AFullDiskEndsTheRunNamingTheFileAndLeavesCompleteMaps)
{
    WorkingDirectory dir;
    // A run with room to spare gives the sizes and the maps to compare with.
    fs::create_directory("reference");
    fs::current_path("reference");
    writeDiskArea();
    fs::current_path("..");
    ASSERT_EQ(runToEnd("reference", "reference.out"), 0) << readFile("reference.out");
    const auto size = [](const char* name) { return fs::file_size(fs::path("reference") / name); };
    ASSERT_LT(size("age.1"), size("age.2"));
    ASSERT_LT(size("log.fil"), size("age.1"));
    ASSERT_LT(size("cov_all.1"), size("age.1"));

    struct Case {
        const char* name;
        bool smallDisk; // else a file-size limit
        int error;
    };
    const Case cases[] = {
        {"small disk", true, ENOSPC},
        {"file-size limit", false, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path area = std::string("area-") + (c.smallDisk ? "disk" : "limit");
        // Room for the inputs, the whole log, the maps of years 1 and 2 but
        // age.2, the age.2 of an earlier run, and half of the new age.2.
        std::uintmax_t pages = 0;
        for (const std::string& name : namesIn("reference"))
            if (!isMapName(name) || name == "cov_all.0" || name == "age.0" || name == "cov_all.1" ||
                name == "age.1" || name == "cov_all.2")
                pages += pagesOf(fs::path("reference") / name);
        pages += 1 + pagesOf("reference/age.2") / 2;
        std::optional<SmallDisk> disk;
        if (c.smallDisk) {
            disk.emplace(area, pages * pageSize);
            if (!disk->mounted()) {
                std::cout << "no tmpfs can be mounted here: the small disk is not tried\n";
                continue;
            }
        } else {
            fs::create_directory(area);
        }
        fs::current_path(area);
        writeDiskArea();
        writeFile("age.2", "the age map of an earlier run\n");
        fs::current_path("..");

        const rlim_t limit = c.smallDisk ? RLIM_INFINITY : rlim_t(size("age.1") + size("age.2")) / 2;
        const fs::path output = area.string() + ".out";
        EXPECT_EQ(runToEnd(area, output, limit), 1);
        const std::string message = std::string("not able to write file age.2 (") + std::strerror(c.error) + ")";
        EXPECT_TRUE(contains(readFile(output), message)) << readFile(output);
        EXPECT_TRUE(contains(readFile(area / "log.fil"), "\n " + message + "\n")) << readFile(area / "log.fil");

        // The maps of year 1 and the land-use map of year 2 are complete
        // and as in the reference; the earlier age.2 was cleared before the
        // run wrote anything, and no part of the new one stands in its place.
        EXPECT_EQ(temporaryFilesIn(area), std::vector<std::string>{});
        for (const char* name : {"cov_all.1", "age.1", "cov_all.2"})
            EXPECT_TRUE(sameContent(area / name, fs::path("reference") / name)) << name;
        EXPECT_FALSE(fileExists(area / "age.2"));
        EXPECT_FALSE(fileExists(area / "cov_all.3"));
        EXPECT_FALSE(fileExists(area / "age.3"));
    }
}

// A log that cannot take its text ends the run, naming it, where it once
// ended with status 0 and the log lost.
TEST(CompleteFiles, ALogThatCannotBeWrittenEndsTheRunNamingIt)
{
    WorkingDirectory dir;
    fs::create_directory("reference");
    fs::current_path("reference");
    StudyArea().write();
    fs::current_path("..");
    ASSERT_EQ(runToEnd("reference", "reference.out"), 0) << readFile("reference.out");
    // A limit on the size of files between the largest other file and the
    // log: only the log grows past it.
    std::uintmax_t largestOther = 0;
    for (const std::string& name : namesIn("reference"))
        // run.json is written after the log has taken the year, so the log
        // fails first whatever their sizes.
        if (name != "log.fil" && name != "run.json")
            largestOther = std::max(largestOther, fs::file_size(fs::path("reference") / name));
    const std::uintmax_t logSize = fs::file_size("reference/log.fil");
    ASSERT_LT(2 * largestOther, logSize);

    fs::create_directory("area");
    fs::current_path("area");
    StudyArea().write();
    fs::current_path("..");
    EXPECT_EQ(runToEnd("area", "area.out", rlim_t(logSize / 2)), 1);
    const std::string message = std::string("log.fil cannot be written (") + std::strerror(EFBIG) + ")";
    EXPECT_TRUE(contains(readFile("area.out"), message)) << readFile("area.out");
    EXPECT_EQ(temporaryFilesIn("area"), std::vector<std::string>{});
}

// ---- a directory in the way --------------------------------------------------

TEST(CompleteFiles, ADirectoryInTheWayOfAMapEndsTheRunNamingIt)
{
    // The tiny study area draws its initial ages and writes them to age.0.
    for (const char* blocked : {"age.0", "cov_all.1", "age.1", "cov_all.2"}) {
        SCOPED_TRACE(blocked);
        WorkingDirectory dir;
        StudyArea().write();
        fs::create_directory(blocked);
        ProcessResult result = runOrvane({"demand.in1", "region.fil"});
        EXPECT_EQ(result.exitStatus, 1);
        const std::string message =
            std::string("not able to write file ") + blocked + " (" + std::strerror(EISDIR) + ")";
        EXPECT_TRUE(contains(result.output, message)) << result.output;
        EXPECT_TRUE(endsWith(readFile("log.fil"), "\n " + message + "\n"));
        EXPECT_TRUE(fs::is_directory(blocked));
        EXPECT_EQ(temporaryFilesIn("."), std::vector<std::string>{});
    }
}

// ---- a killed run ------------------------------------------------------------

constexpr int exampleCells = 80 * 100;
constexpr int exampleYears = 8;

// The bundled example, shortened to its first years.
void copyExample(const fs::path& to)
{
    fs::copy(fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic", to);
    std::string main1 = readFile(to / "main.1");
    const std::size_t years = main1.find("2010 2025");
    ASSERT_NE(years, std::string::npos);
    main1.replace(years, 9, "2010 " + std::to_string(2010 + exampleYears));
    writeFile(to / "main.1", main1);
    std::istringstream demand(readFile(to / "demand.in1"));
    std::string line;
    std::getline(demand, line);
    std::string shortened = std::to_string(exampleYears) + "\n";
    for (int row = 0; row <= exampleYears && std::getline(demand, line); ++row) shortened += line + "\n";
    writeFile(to / "demand.in1", shortened);
}

// Why a file the run writes is not complete; empty when it is.
std::string incompleteOutput(const fs::path& file)
{
    const std::string name = file.filename().string();
    const std::string text = readFile(file);
    if (isMapName(name)) return incompleteMap(text, true, exampleCells);
    if (name == "landarea.txt") {
        // One line of five areas for every year index.
        std::istringstream in(text);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            std::istringstream values(line);
            double value;
            int count = 0;
            while (values >> value) ++count;
            if (count != 5) return "a line of " + std::to_string(count) + " values";
            ++lines;
        }
        if (lines != exampleYears + 1 || !text.ends_with("\n")) return std::to_string(lines) + " lines";
    }
    return {};
}

// Files created in a directory, as the system reports them.
class CreationWatch {
public:
    explicit CreationWatch(const fs::path& directory) : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (watch_ >= 0) ::inotify_add_watch(watch_, directory.c_str(), IN_CREATE);
    }
    ~CreationWatch()
    {
        if (watch_ >= 0) ::close(watch_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;
    bool ok() const { return watch_ >= 0; }

    // Waits until count more files have been created or the run has ended;
    // returns how many were seen.
    int await(BackgroundRun& run, int count)
    {
        int seen = 0;
        while (seen < count) {
            const bool ended = run.poll();
            pollfd ready{watch_, POLLIN, 0};
            if (::poll(&ready, 1, ended ? 0 : 20) <= 0) {
                if (ended) break;
                continue;
            }
            alignas(inotify_event) char buffer[16 * 1024];
            const ssize_t n = ::read(watch_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_CREATE) ++seen;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int watch_;
};

TEST(CompleteFiles, AKilledRunLeavesOnlyCompleteFilesAndTheNextRunCompletes)
{
    WorkingDirectory dir;
    copyExample("reference");
    int creations = 0;
    {
        CreationWatch watch("reference");
        ASSERT_TRUE(watch.ok());
        BackgroundRun run("reference", "reference.out");
        creations = watch.await(run, INT_MAX);
        ASSERT_EQ(run.wait(), 0) << readFile("reference.out");
    }
    std::vector<std::string> outputs;
    for (const std::string& name : namesIn("reference"))
        if ((isMapName(name) && name != "cov_all.0") || name == "landarea.txt") outputs.push_back(name);
    ASSERT_EQ(outputs.size(), std::size_t(2 * exampleYears + 2)) << "age.0, the maps of every year, landarea.txt";
    for (const std::string& name : outputs) ASSERT_EQ(incompleteOutput(fs::path("reference") / name), "") << name;

    // Each moment is some time after one of the files of the run is created,
    // when the writing of a map is most likely under way.
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> creation(1, creations);
    std::uniform_int_distribution<int> microseconds(0, 3000);
    for (int kill = 0; kill < 5; ++kill) {
        const int after = creation(random);
        const int delay = microseconds(random);
        SCOPED_TRACE("killed " + std::to_string(delay) + " us after file creation " + std::to_string(after) + " of " +
                     std::to_string(creations));
        const fs::path area = "killed-" + std::to_string(kill);
        copyExample(area);
        {
            CreationWatch watch(area);
            BackgroundRun run(area, area.string() + ".out");
            watch.await(run, after);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            run.kill();
            run.wait();
        }
        for (const std::string& name : namesIn(area)) {
            if (!isMapName(name) && name != "landarea.txt") continue;
            EXPECT_EQ(incompleteOutput(area / name), "") << name;
            if (isMapName(name)) {
                EXPECT_TRUE(sameContent(area / name, fs::path("reference") / name)) << name;
            }
        }

        // The next run clears what the killed one left, and only that.
        writeFile(area / "cov_all.99.orvane-tmp", "12 1");
        writeFile(area / "notes.orvane-tmp.txt", "the modeller's own file\n");
        EXPECT_EQ(runToEnd(area, area.string() + ".out"), 0) << readFile(area.string() + ".out");
        EXPECT_EQ(temporaryFilesIn(area), std::vector<std::string>{"notes.orvane-tmp.txt"});
        for (const std::string& name : outputs)
            EXPECT_TRUE(sameContent(area / name, fs::path("reference") / name)) << name;
        fs::remove_all(area);
    }
}

} // namespace
} // namespace orvane::test
