#include "io/InputFile.h"

#include "io/FileWriting.h"
#include "model/Error.h"
#include "model/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Room for the six header lines, whatever their spacing.
constexpr std::uintmax_t rasterHeaderRoom = 64 * 1024;
// Room per cell: a decimal of many digits, its separators and a CR LF.
constexpr std::uintmax_t rasterCellRoom = 64;

[[noreturn]] void refuseOpening(const std::string& fileName, int error)
{
    throw Error(format("\n\n ERROR: file %s cannot be opened (%s)\n", fileName.c_str(), std::strerror(error)),
                fileName);
}

[[noreturn]] void refuseKind(const std::string& fileName, mode_t mode)
{
    throw Error(format("\n\n ERROR: file %s is not a regular file: it is %s\n", fileName.c_str(), kindOfFile(mode)),
                fileName);
}

[[noreturn]] void refuseSize(const std::string& fileName, std::uintmax_t size, std::uintmax_t limit)
{
    throw Error(format("\n\n ERROR: file %s is too large: %ju bytes, where at most %ju bytes are expected\n",
                       fileName.c_str(), size, limit),
                fileName);
}

} // namespace

std::uintmax_t rasterFileSizeLimit(const Parameters& state)
{
    const std::uintmax_t rows = state.numRows > 0 ? std::uintmax_t(state.numRows) : 0;
    const std::uintmax_t cols = state.numCols > 0 ? std::uintmax_t(state.numCols) : 0;
    return rasterHeaderRoom + rows * cols * rasterCellRoom;
}

InputStream::~InputStream()
{
    if (fd_ >= 0) ::close(fd_);
}

bool InputStream::open(const std::string& fileName, std::uintmax_t sizeLimit, const std::string& path)
{
    const std::string& at = path.empty() ? fileName : path;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fileName_ = fileName;
    sizeLimit_ = sizeLimit;
    readSoFar_ = 0;
    // Look before opening: opening a FIFO for reading would wait for a
    // writer, and a device may never end.
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        refuseOpening(fileName, errno);
    }
    if (!S_ISREG(info.st_mode)) refuseKind(fileName, info.st_mode);
    if (std::uintmax_t(info.st_size) > sizeLimit) refuseSize(fileName, std::uintmax_t(info.st_size), sizeLimit);

    fd_ = ::open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        refuseOpening(fileName, errno);
    }
    // The name may have been replaced between the look and the opening.
    if (::fstat(fd_, &info) != 0) refuseOpening(fileName, errno);
    if (!S_ISREG(info.st_mode)) refuseKind(fileName, info.st_mode);
    if (std::uintmax_t(info.st_size) > sizeLimit) refuseSize(fileName, std::uintmax_t(info.st_size), sizeLimit);
    size_ = std::uintmax_t(info.st_size);
    return true;
}

std::size_t InputStream::read(char* to, std::size_t room)
{
    std::size_t used = 0;
    while (used < room) {
        const ssize_t got = ::read(fd_, to + used, room - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(format("\n\n ERROR: file %s cannot be read (%s)\n", fileName_.c_str(), std::strerror(errno)),
                        fileName_);
        }
        if (got == 0) break;
        used += std::size_t(got);
    }
    // A file that grows past the limit meanwhile is refused as one that
    // was too large to begin with.
    readSoFar_ += used;
    if (readSoFar_ > sizeLimit_) refuseSize(fileName_, readSoFar_, sizeLimit_);
    return used;
}

void InputStream::readRest(std::string& text, std::size_t used)
{
    // One byte more than the size told, to see a file that grows meanwhile.
    // The read overwrites what text held beyond used; only room it did not
    // have is cleared first.
    text.resize(std::max(used, std::size_t(size_)) + 1);
    for (;;) {
        if (used == text.size())
            text.resize(std::size_t(std::min<std::uintmax_t>(sizeLimit_ + 1, std::uintmax_t(used) * 2)));
        const std::size_t got = read(text.data() + used, text.size() - used);
        if (got == 0) break;
        used += got;
    }
    text.resize(used);
}

bool readInputFile(const std::string& fileName, std::uintmax_t sizeLimit, std::string& text, const std::string& path)
{
    InputStream file;
    if (!file.open(fileName, sizeLimit, path)) return false;
    file.readRest(text, 0);
    return true;
}

std::string quoteFound(std::string_view found, std::size_t maxShown)
{
    std::string shown;
    for (std::size_t i = 0; i < found.size() && i < maxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(found[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += char(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 0xf];
        }
    }
    if (found.size() > maxShown) shown += "...";
    return shown;
}

int lineAt(std::string_view text, std::size_t pos)
{
    pos = std::min(pos, text.size());
    return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(pos), '\n'));
}

void warnAboutInput(ModelState& s, const std::string& message)
{
    logPrintf(s, "\n WARNING: %s\n", message.c_str());
    s.pendingWarnings.push_back(message);
}

} // namespace orvane
