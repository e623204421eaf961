/*
 * Logs the no-solution error, closes the log, shows the front end's error box, then ends the run
 * by throwing RunEnded with the no-solution status.
 */
#include "outputs/NoSolutionReport.h"

#include "model/Fatal.h"
#include "model/Frontend.h"
#include "model/Log.h"

namespace orvane {

void reportNoSolution(ModelState& state)
{
    logWrite(state, "\nERROR: no solution; program terminated");
    closeLog(state);
    state.frontend->showErrorBox("no solution");
    throw RunEnded(RunEnding::noSolution, exitNoSolution, "no solution");
}

} // namespace orvane
