#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Largest parameter file read (main.1, alloc1.reg, alloc2.reg, allow.txt,
// the demand file, neighmat.txt). The largest of them, a neighmat.txt of ten
// kernels of 49 x 49 weights, stays far below it.
inline constexpr std::uintmax_t parameterFileSizeLimit = std::uintmax_t(4) << 20;

// Largest raster file of the grid of the state: the six header lines and
// every cell with room for a long decimal, its separator and line end.
std::uintmax_t rasterFileSizeLimit(const Parameters& parameters);

// Reads the whole of fileName into text. Returns false when there is no
// such file; the caller writes its own message then. Anything but a regular
// file (a directory, a device, a FIFO, a socket), a file larger than
// sizeLimit and a file that cannot be opened or read throw an Error that
// names the file and the reason. Never reads more than
// sizeLimit bytes, so memory stays bounded whatever the file is.
// path, when given, is where the file is opened; fileName is what the
// messages call it.
bool readInputFile(const std::string& fileName, std::uintmax_t sizeLimit, std::string& text,
                   const std::string& path = {});

// An input file read in pieces, with the checks of readInputFile: open
// returns false when there is no such file and throws an Error for what
// readInputFile refuses; read throws an Error when the file cannot be read or
// grows past the size limit.
class InputStream {
  public:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    bool open(const std::string& fileName, std::uintmax_t sizeLimit, const std::string& path = {});
    // Reads room bytes into to, fewer only where the file ends; 0 at its end.
    std::size_t read(char* to, std::size_t room);
    // Reads the rest of the file into text after its first used bytes, which
    // hold what was read before.
    void readRest(std::string& text, std::size_t used);
    // Size of the file when it was opened.
    std::uintmax_t size() const { return size_; }

  private:
    std::string fileName_;
    int fd_ = -1;
    std::uintmax_t sizeLimit_ = 0;
    std::uintmax_t size_ = 0;
    std::uintmax_t readSoFar_ = 0;
};

// Text found in a file, for a message: at most maxShown characters, with
// every byte that is not printable ASCII written as \xHH, and "..." when cut.
std::string quoteFound(std::string_view found, std::size_t maxShown = 40);

// Line (from 1) of the character at pos of text.
int lineAt(std::string_view text, std::size_t pos);

// Writes a warning about an input to the log and leaves it among the
// state's pending warnings, for the run to pass on.
void warnAboutInput(ModelState& state, const std::string& message);

} // namespace orvane
