#include "inputs/DriverUpdate.h"

#include "inputs/RasterFile.h"
#include "model/Fatal.h"
#include "model/Log.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvane {

namespace {

[[noreturn]] void refuseBaseFile(ModelState& s, const std::string& baseName)
{
    fatalError(s, format("\n\n\n\n\n ERROR: %s \n\n\n\n\n", baseName.c_str()));
}

// Replaces baseName by text without ever leaving it half written: the text
// goes to a temporary file in the same folder, which is then renamed over
// the base file. Returns false when that cannot be done; the base file then
// keeps its old content.
bool replaceFile(const std::string& baseName, const std::string& text)
{
    const std::string temporaryName = baseName + ".new";
    std::FILE* file = std::fopen(temporaryName.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0) written = false;
    std::error_code error;
    if (written) std::filesystem::rename(temporaryName, baseName, error);
    if (!written || error) {
        std::filesystem::remove(temporaryName, error);
        return false;
    }
    return true;
}

} // namespace

void updateChangingDrivers(ModelState& s)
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
            fatalError(s, format("\n\n ERROR: changing driver %d of main.1 has no driving-factor layer (drivers %d to "
                                 "%d)\n",
                                 n, s.lowestDriverNumber, s.numDrivers - 1));

        std::string text;
        if (!readWholeFile(s, yearlyName, text))
            fatalError(s, format("\n\n\n\n NO NEW FILE %s \n\n", yearlyName.c_str()));
        // The year's values are taken (and checked) before the base file is
        // replaced, so that a faulty yearly file leaves the base file as it was.
        parseRasterText(s, yearlyName, text, s.driverLayers[slot]);
        if (!replaceFile(baseName, text)) refuseBaseFile(s, baseName);
    }
    logWrite(s, "\n");
}

} // namespace orvane
