#include "io/ConversionMatrix.h"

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
int readCode(ModelState& s, NumberFile& in, int i, int k)
{
    const int code = in.readInt(format("the code of row %d, column %d", i, k));
    if (namesDrivingFactor(code) && code >= s.numDrivers)
        in.refuse(
            format("code %d in row %d, column %d names driving factor %d, but the run has driving factors 0 to %d",
                   code, i, k, code, s.numDrivers - 1));
    return code;
}

} // namespace

void readConversionMatrix(ModelState& s)
{
    s.autonomousChangePresent = 0;
    NumberFile in(s, matrixFileName);
    if (!in.open()) throw Error("no file: allow.txt", "allow.txt");
    logWrite(s, "\n allowed changes matrix\n");

    for (int i = 0; i < s.numLandUseTypes; ++i) {
        int autonomousCodes = 0;
        for (int k = 0; k < s.numLandUseTypes; ++k) {
            const int code = readCode(s, in, i, k);
            s.conversionMatrix[i][k] = code;
            // 1000 itself is an unconditional code; autonomous change starts above it.
            if (code > 1000) {
                s.autonomousChangePresent = 1;
                if (++autonomousCodes > 1)
                    throw Error("\n\n error reading allow.txt: double specification of autonomous change", "allow.txt",
                                ErrorPlace::atLine(in.line()));
            }
            logPrintf(s, "%d ", code);
        }
        logWrite(s, "\n");
    }
    in.expectEnd();
    if (s.autonomousChangePresent == 1)
        logWrite(s, "\n - demand may be modified by bottom up interactions as specified in the change matrix - \n");
}

void findLowestDriverNumber(ModelState& s)
{
    s.lowestDriverNumber = s.numDrivers;
    NumberFile in(s, matrixFileName);
    if (!in.open()) throw Error("no file: allow.txt", "allow.txt");

    for (int i = 0; i < s.numLandUseTypes; ++i)
        for (int k = 0; k < s.numLandUseTypes; ++k) {
            const int code = readCode(s, in, i, k);
            if (namesDrivingFactor(code) && code < s.lowestDriverNumber) s.lowestDriverNumber = code;
        }
    in.expectEnd();
    logPrintf(s, "\n - lowest sc1gr number in conversion matrix is: %d\n", s.lowestDriverNumber);
}

} // namespace orvane
