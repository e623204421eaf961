#pragma once

#include "model/Frontend.h"

class TForm1;

// How a run started from the window talks to it: the file lists, the menu
// and the command line are its inputs, and its progress lands on the
// window's controls. The run executes on the window's thread; processing the
// pending events is what lets Stop, Pause and the menus act during a run.
class WindowFrontend : public orvane::Frontend {
public:
    explicit WindowFrontend(TForm1& form) : form_(form) {}

    std::vector<std::string> arguments() const override;
    std::string selectedDemandFile() const override;
    std::string selectedRegionFile() const override;
    bool fileCheckOnChecked() const override;
    std::string programPath() const override;

    void setVisible(orvane::Control control, bool visible) override;
    void setStatusText(const std::string& text) override;
    void setYearBarPosition(int position) override;
    void setIterbarPosition(int position) override;
    void setIterbarSelectionEnd(int position) override;
    void chartDataPoint(unsigned colour, double value) override;
    void chartUpdate() override;
    void processMessages() override;
    void showFinishedBox() override;
    void showErrorBox(const std::string& message, bool logged) override;
    void showWarning(const std::string& message) override;
    void beep(int frequency, int durationMs) override;
    void terminate() override;

private:
    TForm1& form_;
};
