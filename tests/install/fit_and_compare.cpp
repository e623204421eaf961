// fit-and-compare STUDY REGRESSION TABLE: fits the location regressions of
// the study of folder STUDY (a sample of 300 cells, seed 3) and compares its
// observed.5 with its cov_all.0, through the installed library interface;
// writes the regression text to REGRESSION and the table of the comparison
// to TABLE.

#include <orvane/compare.h>
#include <orvane/fit.h>

#include <cstdio>
#include <string>

namespace {

bool write(const char* fileName, const std::string& text)
{
    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 64;
    try {
        orvane::FitOptions fitOptions;
        fitOptions.sample = 300;
        fitOptions.seed = 3;
        const orvane::FitResult fitted = orvane::fit(orvane::Study(argv[1]), fitOptions);
        orvane::CompareOptions compareOptions;
        compareOptions.folder = argv[1];
        compareOptions.initial = "cov_all.0";
        const orvane::CompareResult compared = orvane::compare("observed.5", "cov_all.0", compareOptions);
        std::printf("%zu types fitted, kappa %g\n", fitted.locations.types.size(), compared.kappa.value_or(-2.0));
        return write(argv[2], fitted.regressionText) && write(argv[3], compared.table) ? 0 : 1;
    } catch (const orvane::StudyError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
