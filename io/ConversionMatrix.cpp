/*
 * Reads allow.txt as a numLandUseTypes x numLandUseTypes matrix of codes, row i and column k each
 * standing for a land-use type. readConversionMatrix stores and logs every code and notes whether
 * autonomous change is present. findLowestDriverNumber reads the same file again only to find the
 * smallest code that names a driving factor. Both check each code through readCode, and both
 * refuse a file with numbers left after the matrix.
 */
#include "io/ConversionMatrix.h"

#include "io/Folders.h"
#include "io/TextFile.h"
#include "model/Error.h"
#include "model/Log.h"

#include <string>

namespace orvane {

namespace {

constexpr const char* matrixFileName = "allow.txt";


// Reads the code of row i, column k. A code from 2 to 99 stands for driving
// factor `code`, read cell by cell during allocation, so it must be a factor
// of the run.
int readCode(const Parameters& p, NumberFile& in, int i, int k)
{
    const int code = in.readInt(format("the code of row %d, column %d", i, k));
    // A code that names a factor must be below numDrivers: with numDrivers 5, a factor code of 7
    // is refused with its row and column.
    if (namesDrivingFactor(code) && code >= p.numDrivers)
        in.refuse(
            format("code %d in row %d, column %d names driving factor %d, but the run has driving factors 0 to %d",
                   code, i, k, code, p.numDrivers - 1));
    return code;
}

} // namespace

void readConversionMatrix(const Parameters& p, Tables& tables, RunResources& resources)
{
    // The flag is reset first, so a matrix without codes above 1000 leaves it at 0.
    tables.autonomousChangePresent = 0;
    NumberFile in(matrixFileName, studyPath(resources, matrixFileName));
    if (!in.open()) throw Error("no file: allow.txt", "allow.txt");
    logWrite(resources, "\n allowed changes matrix\n");

    for (int i = 0; i < p.numLandUseTypes; ++i) {
        // Autonomous codes are counted per row, and a row may hold at most one: two codes of 1001
        // in one row throw at the second, naming its line.
        int autonomousCodes = 0;
        for (int k = 0; k < p.numLandUseTypes; ++k) {
            const int code = readCode(p, in, i, k);
            tables.conversionMatrix[i][k] = code;
            // 1000 itself is an unconditional code; autonomous change starts above it.
            if (code > 1000) {
                tables.autonomousChangePresent = 1;
                if (++autonomousCodes > 1)
                    throw Error("\n\n error reading allow.txt: double specification of autonomous change", "allow.txt",
                                ErrorPlace::atLine(in.line()));
            }
            logPrintf(resources, "%d ", code);
        }
        logWrite(resources, "\n");
    }
    in.expectEnd();
    if (tables.autonomousChangePresent == 1)
        logWrite(resources, "\n - demand may be modified by bottom up interactions as specified in the change matrix - \n");
}

void findLowestDriverNumber(const Parameters& p, RunModes& modes, RunResources& resources)
{
    // The search starts at numDrivers, above every factor code readCode lets through, so a matrix
    // that names no factor logs numDrivers as the lowest.
    modes.lowestDriverNumber = p.numDrivers;
    NumberFile in(matrixFileName, studyPath(resources, matrixFileName));
    if (!in.open()) throw Error("no file: allow.txt", "allow.txt");

    for (int i = 0; i < p.numLandUseTypes; ++i)
        for (int k = 0; k < p.numLandUseTypes; ++k) {
            const int code = readCode(p, in, i, k);
            if (namesDrivingFactor(code) && code < modes.lowestDriverNumber) modes.lowestDriverNumber = code;
        }
    in.expectEnd();
    logPrintf(resources, "\n - lowest sc1gr number in conversion matrix is: %d\n", modes.lowestDriverNumber);
}

} // namespace orvane
