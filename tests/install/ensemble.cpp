// An ensemble of a plan through the installed library:
//   run-ensemble PLAN OUTPUT
#include <orvane/ensemble.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: run-ensemble PLAN OUTPUT\n");
        return 64;
    }
    try {
        const orvane::Ensemble ensemble(orvane::readPlan(argv[1], argv[2]));
        const orvane::EnsembleResult result = orvane::runEnsemble(ensemble);
        std::fputs(result.json().c_str(), stdout);
        return result.exitStatus();
    } catch (const orvane::StudyError& error) {
        std::fprintf(stderr, "run-ensemble: %s\n", error.what());
        return 1;
    }
}
