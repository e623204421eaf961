/*
 * Writes each text field of the StudyArea into the current working directory under the file name a
 * run opens. Tests change fields first and then write all of them at once.
 */
#include "support/StudyArea.h"

#include <fstream>

namespace orvane::test {

namespace {
void writeText(const char* name, const std::string& text)
{
    std::ofstream out(name, std::ios::binary);
    out << text;
}
} // namespace

void StudyArea::write() const
{
    writeText("main.1", main1);
    writeText("region.fil", region);
    writeText("cov_all.0", landUse);
    writeText("sc1gr0.fil", driver0);
    writeText("demand.in1", demand);
    writeText("alloc1.reg", alloc1);
    writeText("allow.txt", allow);
}

} // namespace orvane::test
