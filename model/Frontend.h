#pragma once

#include <string>
#include <vector>

namespace orvane {

// Controls of the main window that the run shows and hides.
enum class Control {
    pausebutton,
    Image3,
    BitBtn1,
    Button4,
    maxdevlabel,
    PerformanceGraph1,
};

const char* controlName(Control control);

// Chart colours of the run's data points.
inline constexpr unsigned chartRed = 255;
inline constexpr unsigned chartYellow = 65535;

// What a run reads from, and says to, whatever watches it: the desktop window
// or the terminal of the headless runner. Every call is made on the thread of
// the run, outside the allocation inner loop. The defaults do nothing, so a
// test overrides only what it records.
class Frontend {
public:
    virtual ~Frontend() = default;

    // Inputs of the run.
    virtual std::vector<std::string> arguments() const { return {}; }
    virtual std::string selectedDemandFile() const { return {}; }
    virtual std::string selectedRegionFile() const { return {}; }
    virtual bool fileCheckOnChecked() const { return false; }
    // Full path of the running program, for the no-solution report.
    virtual std::string programPath() const;

    // Calls on the window.
    virtual void setVisible(Control, bool) {}
    virtual void setStatusText(const std::string&) {}
    virtual void setYearBarPosition(int) {}
    virtual void setIterbarPosition(int) {}
    virtual void setIterbarSelectionEnd(int) {}
    virtual void chartDataPoint(unsigned /*colour*/, double /*value*/) {}
    virtual void chartUpdate() {}
    virtual void processMessages() {}
    virtual void showFinishedBox() {}
    // The Error box. message says what went wrong; it may be empty. logged
    // tells whether log.fil holds the message, so that the box sends the
    // user there only then (no log could be created, or the message came
    // before anything was written to it).
    virtual void showErrorBox(const std::string& /*message*/, bool /*logged*/) {}
    // A warning about an input that the run goes on with; the log has it too.
    virtual void showWarning(const std::string& /*message*/) {}
    virtual void beep(int /*frequency*/, int /*durationMs*/) {}
    virtual void terminate() {}
};

// The front end used when none is attached: it watches nothing.
Frontend& silentFrontend();

} // namespace orvane
