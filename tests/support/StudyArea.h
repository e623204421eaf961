#pragma once

#include <string>

namespace orvane::test {

// A tiny but complete study area written into the working directory: every
// input file a run of the ordinary mode opens. The fields are the text of
// each file; tests change what they need before write().
struct StudyArea {
    // 3 x 4 cells, 2 land-use types, 1 driving factor, years 2000 to 2002,
    // no header, random initial ages up to 5, no neighbourhood functions.
    std::string main1 = "2 1 2 1\n"
                        "3 4\n"
                        "1.0 1000 2000\n"
                        "0 1\n"
                        "0.5 0.5\n"
                        "0 0.5 1\n"
                        "2000 2002\n"
                        "0\n"
                        "0 0\n"
                        "1 5\n"
                        "0\n"
                        "0\n"
                        "0.05\n";
    std::string region = "0 0 0 0\n"
                         "0 0 0 0\n"
                         "0 0 0 0\n";
    std::string landUse = "0 0 1 1\n"
                          "0 0 1 1\n"
                          "0 0 1 1\n";
    std::string driver0 = "0.1 0.2 0.3 0.4\n"
                          "0.5 0.6 0.7 0.8\n"
                          "0.9 1.0 1.1 1.2\n";
    // Demand that stays at the initial areas: every year converges at once.
    std::string demand = "2\n"
                         "6 6\n"
                         "6 6\n"
                         "6 6\n";
    std::string alloc1 = "0 0.0 1 1.0 0\n"
                         "1 0.0 0\n";
    std::string allow = "1 1\n"
                        "1 1\n";

    void write() const;
};

} // namespace orvane::test
