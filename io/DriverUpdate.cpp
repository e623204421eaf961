#include "io/DriverUpdate.h"

#include "io/FileWriting.h"
#include "io/Folders.h"
#include "io/GridsInMemory.h"
#include "io/RasterFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <string>

namespace orvane {

namespace {

void changeDrivers(ModelState& s, bool replaceBaseFiles)
{
    if (s.numChangingDrivers <= 0) return;
    logWrite(s, "\n update of driving factor files for drivers: ");
    for (int i = 0; i < s.numChangingDrivers && i < maxChangingDrivers; ++i) {
        const int n = s.changingDrivers[i];
        // A meta-model run has no layer for the drivers below the lowest one.
        if (s.metaModelMode != 0 && n < s.lowestDriverNumber) continue;
        const std::string yearlyName = format("sc1gr%d.%d", n, s.yearIndex);
        const std::string baseName = format("sc1gr%d.fil", n);
        logPrintf(s, "%d ", n);

        const int slot = n - s.lowestDriverNumber;
        if (n >= s.numDrivers || slot < 0 || slot >= maxLayers)
            throw Error(format("\n\n ERROR: changing driver %d of main.1 has no driving-factor layer (drivers %d to "
                               "%d)\n",
                               n, s.lowestDriverNumber, s.numDrivers - 1),
                        "main.1");

        if (const GridInMemory* given = gridInMemoryNamed(s.gridsInMemory, yearlyName)) {
            // A yearly map given in memory: its values are taken as a file's
            // would be, and the copy of the year is a text grid of them that
            // reads back as the same values.
            readGridInMemory(s, *given, s.driverLayers[slot]);
            if (!replaceBaseFiles) continue;
            const WriteResult written = writeRasterFile(s, baseName, s.driverLayers[slot], ValueFormat::exact);
            if (!written)
                throw Error(format("\n\n\n\n\n ERROR: %s \n\n\n\n\n", describeWriteFailure(baseName, written).c_str()),
                            baseName);
            continue;
        }
        if (!s.ranks->single()) {
            // A run shared by ranks: every rank reads its rows of the year's
            // values (an error on any ends them all, model/Ranks.h), then rank
            // 0 copies the file over the base file.
            collectively(*s.ranks, [&] {
                if (!readRasterFile(s, yearlyName, s.driverLayers[slot]))
                    throw Error(format("\n\n\n\n NO NEW FILE %s \n\n", yearlyName.c_str()), yearlyName);
            });
            if (!replaceBaseFiles) continue;
            const WriteResult written = writtenByLeadRank(
                s, [&] { return copyFile(studyPath(s, yearlyName), baseName, outputPath(s, baseName)); });
            if (!written)
                throw Error(format("\n\n\n\n\n ERROR: %s \n\n\n\n\n", describeWriteFailure(baseName, written).c_str()),
                            baseName);
            continue;
        }
        std::string text;
        if (!readWholeFile(s, yearlyName, text))
            throw Error(format("\n\n\n\n NO NEW FILE %s \n\n", yearlyName.c_str()), yearlyName);
        // The year's values are taken (and checked) before the base file is
        // replaced, so that a faulty yearly file leaves the base file as it was.
        parseRasterText(s, yearlyName, text, s.driverLayers[slot]);
        if (!replaceBaseFiles) continue;
        // The base file is replaced whole or not at all: a failure leaves its
        // old content.
        const WriteResult written =
            writtenByLeadRank(s, [&] { return replaceFile(baseName, text, outputPath(s, baseName)); });
        if (!written)
            throw Error(format("\n\n\n\n\n ERROR: %s \n\n\n\n\n", describeWriteFailure(baseName, written).c_str()),
                        baseName);
    }
    logWrite(s, "\n");
}

} // namespace

void updateChangingDrivers(ModelState& s) { changeDrivers(s, true); }

void readChangingDrivers(ModelState& s) { changeDrivers(s, false); }

} // namespace orvane
