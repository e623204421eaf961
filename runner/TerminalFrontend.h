#pragma once

#include "model/Frontend.h"
#include "model/ModelState.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane {

// The front end of the headless runner: the run's progress on stderr,
// redrawn in place on a terminal and as plain lines otherwise.
class TerminalFrontend : public Frontend {
public:
    TerminalFrontend(const ModelState& state, std::vector<std::string> arguments, bool fileCheck, bool quiet,
                     std::FILE* out);

    std::vector<std::string> arguments() const override { return arguments_; }
    bool fileCheckOnChecked() const override { return fileCheck_; }

    void setStatusText(const std::string& text) override;
    void setYearBarPosition(int position) override;
    void processMessages() override;
    void showFinishedBox() override;
    void showErrorBox(const std::string& message, bool logged) override;
    void showWarning(const std::string& message) override;

    // Ends the progress line before other output.
    void finishLine();

private:
    void draw(bool force);

    const ModelState& state_;
    std::vector<std::string> arguments_;
    bool fileCheck_;
    bool quiet_;
    bool terminal_;
    std::FILE* out_;
    std::string status_;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace orvane
