#include "runner/TerminalFrontend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// What a front end writes, read back from a temporary file, and the time it
// reads from a clock the test sets.
struct Terminal {
    std::FILE* out = std::tmpfile();
    TimePoint now{};
    TerminalFrontend frontend;

    Terminal(bool quiet, bool terminal) : frontend(quiet, out, terminal, [this] { return now; }) {}
    ~Terminal() { std::fclose(out); }

    std::string text()
    {
        std::fflush(out);
        std::string content;
        std::rewind(out);
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
            content.append(buffer, n);
        return content;
    }
};

IterationProgress progressAt(int iteration)
{
    IterationProgress p;
    p.year = {2, 3, 2002};
    p.iteration = iteration;
    p.averageDeviation = 0.75;
    p.averageLimit = 0.5;
    p.largestDeviation = 2.0;
    p.largestLimit = 1.0;
    return p;
}

// The exit status is the result's (the library works it out); what is told
// depends on the ending, the quiet flag and where the log is.
TEST(TerminalFrontend, PresentsEachEnding)
{
    struct Case {
        const char* name;
        Ending ending;
        bool firstYearMapsOnly;
        const char* message;
        bool logged;
        const char* reportFile;
        bool quiet;
        const char* output;
        const char* outputFolder = "";  // of the run
        const char* logFile = "log.fil"; // of the run
    };
    const Case cases[] = {
        {"completed", Ending::completed, false, "", false, "", false,
         "orvane-run: finished; the maps and log.fil are in the working directory\n"},
        {"completed, quiet", Ending::completed, false, "", false, "", true, ""},
        {"completed into a folder", Ending::completed, false, "", false, "", false,
         "orvane-run: finished; the maps and log.fil are in study/out\n", "study/out"},
        {"error in the log of a folder", Ending::failed, false, "no file: allow.txt", true, "", false,
         "orvane-run: Error: no file: allow.txt\nsee study/log.fil for details\n", "study/", "study/log.fil"},
        {"influence maps", Ending::completed, true, "", false, "", false, "Calculations finished\n"},
        {"influence maps, quiet", Ending::completed, true, "", false, "", true, ""},
        {"error in the log, quiet", Ending::failed, false, "no file: allow.txt", true, "", true,
         "orvane-run: Error: no file: allow.txt\nsee log.fil for details\n"},
        {"error not in the log", Ending::failed, false, "log.fil cannot be created", false, "", false,
         "orvane-run: Error: log.fil cannot be created\n"},
        {"error without a message", Ending::failed, false, "", false, "", false, "orvane-run: Error: run failed\n"},
        {"no solution, report written", Ending::noSolution, false, "no solution; program terminated", true,
         "error1430.txt", false, ""},
        {"no solution, no report", Ending::noSolution, false, "no solution; program terminated (the report failed)",
         true, "", true,
         "orvane-run: Error: no solution; program terminated (the report failed)\nsee log.fil for details\n"},
        {"stopped", Ending::stopped, false, "stopped by the user", true, "", false,
         "orvane-run: Error: stopped by the user\nsee log.fil for details\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(c.quiet, false);
        RunResult result;
        result.ending = c.ending;
        result.firstYearMapsOnly = c.firstYearMapsOnly;
        result.message = c.message;
        result.logged = c.logged;
        result.reportFile = c.reportFile;
        result.outputFolder = c.outputFolder;
        result.logFile = c.logFile;
        result.exitStatus = 7;
        EXPECT_EQ(terminal.frontend.present(result), 7);
        EXPECT_EQ(terminal.text(), c.output);
    }
}

// Why a year had no solution is told on stderr even when quiet, after the
// error line when there is one.
TEST(TerminalFrontend, DiagnosisOfAYearWithoutSolutionIsAlwaysTold)
{
    const std::string diagnosis = "Diagnosis of year 2001 (year index 1): no solution\n  type 0: ...\n";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        Terminal withReport(quiet, false);
        RunResult result;
        result.ending = Ending::noSolution;
        result.message = "no solution; program terminated";
        result.logged = true;
        result.logFile = "log.fil";
        result.reportFile = "error1430.txt";
        result.diagnosis = diagnosis;
        withReport.frontend.present(result);
        EXPECT_EQ(withReport.text(), diagnosis);

        Terminal withoutReport(quiet, false);
        result.reportFile.clear();
        withoutReport.frontend.present(result);
        EXPECT_EQ(withoutReport.text(),
                  "orvane-run: Error: no solution; program terminated\nsee log.fil for details\n" + diagnosis);
    }
}

// On a terminal the line is redrawn in place: at once for a new step of the
// run, and for the iterations at most every redraw interval, however many
// displays the run makes.
TEST(TerminalFrontend, IterationsOnATerminalAreRedrawnByTime)
{
    Terminal terminal(false, true);
    TerminalFrontend& frontend = terminal.frontend;
    const YearOfRun year{2, 3, 2002};
    const std::string redraw = "\r\033[K";

    frontend.yearStarted(year);
    std::string expected = redraw + "year 2 of 3: Updating input information...";
    terminal.now += 10ms;
    frontend.computingSuitability(year, 28);
    expected += redraw + "year 2 of 3: Calculating preference maps....";
    terminal.now += 300ms;
    frontend.iterationProgress(progressAt(30));
    expected +=
        redraw + "year 2 of 3: iteration 30, average deviation 0.750 (limit 0.500), largest 2.000 (limit 1.000)";
    for (int i = 2; i <= 5; ++i) {
        terminal.now += 40ms; // 160 ms in all: within the interval
        frontend.iterationProgress(progressAt(30 * i));
    }
    terminal.now += TerminalFrontend::redrawInterval - 160ms;
    frontend.iterationProgress(progressAt(180));
    expected +=
        redraw + "year 2 of 3: iteration 180, average deviation 0.750 (limit 0.500), largest 2.000 (limit 1.000)";
    EXPECT_EQ(terminal.text(), expected);

    // The accepted year and a warning end the line and stay.
    frontend.yearAccepted({year, 181, 66});
    expected += redraw + "year 2 of 3 (2002): accepted after 181 iterations\n";
    frontend.warning("a warning");
    expected += "orvane-run: warning: a warning\n";
    EXPECT_EQ(terminal.text(), expected);
}

// Elsewhere (a log file, a pipe) each step is a line, and the iterations a
// line every plainLineInterval; quiet shows no progress but the warnings.
TEST(TerminalFrontend, PlainLinesAndQuiet)
{
    Terminal plain(false, false);
    Terminal quiet(true, false);
    for (Terminal* t : {&plain, &quiet}) {
        const YearOfRun year{2, 3, 2002};
        t->frontend.loading();
        t->frontend.yearStarted(year);
        t->frontend.iterationProgress(progressAt(30));
        t->now += TerminalFrontend::plainLineInterval - 1ms;
        t->frontend.iterationProgress(progressAt(60));
        t->now += 1ms;
        t->frontend.iterationProgress(progressAt(90));
        t->frontend.yearAccepted({year, 95, 66});
        t->frontend.warning("a warning");
    }
    EXPECT_EQ(plain.text(), "Loading...\n"
                            "year 2 of 3: Updating input information...\n"
                            "year 2 of 3: iteration 90, average deviation 0.750 (limit 0.500), largest 2.000 (limit "
                            "1.000)\n"
                            "year 2 of 3 (2002): accepted after 95 iterations\n"
                            "orvane-run: warning: a warning\n");
    EXPECT_EQ(quiet.text(), "orvane-run: warning: a warning\n");
}

} // namespace
} // namespace orvane::test
