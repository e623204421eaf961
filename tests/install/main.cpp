// run-study STUDY OUTPUT: runs the study of folder STUDY (demand.in1,
// region.fil) into OUTPUT through the installed library interface and
// prints each accepted year and the ending; the land-use map of every year
// is read back through the installed maps header.

#include <orvane/maps.h>
#include <orvane/orvane.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) return 64;
    const orvane::Study study(argv[1]);
    orvane::RunOptions options;
    options.demand = "demand.in1";
    options.region = "region.fil";
    options.output = argv[2];
    const orvane::RunResult result = study.run(options);
    for (const orvane::YearResult& year : result.years) {
        std::printf("%d %d\n", year.year, year.passes);
        const orvane::Map<std::int32_t> landUse = orvane::landUseMap(result, year.year);
        if (landUse.frame.rows <= 0 ||
            landUse.cells.size() != std::size_t(landUse.frame.rows) * std::size_t(landUse.frame.columns))
            return 1;
    }
    std::printf("%s %s\n", orvane::version().c_str(), result.ending == orvane::Ending::completed ? "completed" : "other");
    return result.ending == orvane::Ending::completed ? 0 : 1;
}
