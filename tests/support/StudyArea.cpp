#include "support/StudyArea.h"

#include "support/TestSupport.h"

namespace orvane::test {

void StudyArea::write() const
{
    writeFile("main.1", main1);
    writeFile("region.fil", region);
    writeFile("cov_all.0", landUse);
    writeFile("sc1gr0.fil", driver0);
    writeFile("demand.in1", demand);
    writeFile("alloc1.reg", alloc1);
    writeFile("allow.txt", allow);
}

} // namespace orvane::test
