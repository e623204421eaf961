/*
 * Reads neighmat.txt from the study folder into the neighbourhood weight table and a set of sparse
 * kernels, echoing every value to the log. One weight per land-use type comes first, then for each
 * type a size followed by (2*size+1) squared weights, row by row, and finally the end of the file
 * is expected.
 */
#include "io/NeighborhoodSettings.h"

#include "io/Folders.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"

namespace orvane {

namespace {

constexpr const char* settingsFileName = "neighmat.txt";

// The kernel table has room for 50 x 50 weights per type.
constexpr int largestKernelSize = 24;

} // namespace

NeighborhoodKernels readNeighborhoodSettings(const Parameters& p, Tables& tables, RunResources& resources)
{
    NumberFile in(settingsFileName, studyPath(resources, settingsFileName));
    if (!in.open()) throw Error("no file: neighmat.txt", "neighmat.txt");

    logWrite(resources, "\n NEIGHBORHOOD CONFIGURATION\n");
    logWrite(resources, "\n weights for neighborhood function: ");
    for (int t = 0; t < p.numLandUseTypes; ++t) {
        tables.neighborhoodWeight[t] = in.readFloat(format("the neighbourhood weight of land use %d", t));
        logPrintf(resources, " %3.2f ", double(tables.neighborhoodWeight[t]));
    }

    NeighborhoodKernels kernels;
    // A negative type count gives no kernels rather than a huge unsigned size.
    kernels.ofType.resize(std::size_t(p.numLandUseTypes > 0 ? p.numLandUseTypes : 0));
    for (int t = 0; t < p.numLandUseTypes; ++t) {
        int size = in.readInt(format("the kernel size of land use %d", t));
        if (size > largestKernelSize)
            in.refuse(format("kernel size %d of land use %d is above %d", size, t, largestKernelSize));
        logPrintf(resources, "\n land use: %d\n kernel size: %d\n", t, size);
        // Reach ends up as the largest size read, e.g. sizes 1 and 3 give 3.
        if (size > kernels.reach) kernels.reach = size;
        // A negative size has no weights: the next number is the next kernel.
        for (int dr = -size; dr <= size; ++dr) {
            for (int dc = -size; dc <= size; ++dc) {
                float weight = in.readFloat(format("kernel weight (%d,%d) of land use %d", dr, dc, t));
                logPrintf(resources, "%3.2f ", double(weight));
                // Only nonzero weights are kept, with their row and column offsets, so a size-1
                // kernel reads nine numbers but may store fewer.
                if (weight != 0.0f) kernels.ofType[std::size_t(t)].push_back({dr, dc, weight});
            }
            logWrite(resources, "\n");
        }
    }
    in.expectEnd();
    return kernels;
}

} // namespace orvane
