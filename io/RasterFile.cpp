#include "io/RasterFile.h"

#include "io/GdalRaster.h"
#include "io/GridsInMemory.h"
#include "io/InputFile.h"
#include "io/Numbers.h"
#include "io/ReferenceSystem.h"
#include "model/Error.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvane {

namespace {

inline constexpr int headerLines = 6;

bool equalWithin(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

std::string_view nextWord(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && isSpace(line[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSpace(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// One line of the grid header: its keyword (one of two spellings) and value.
struct HeaderLine {
    const char* keyword;
    const char* otherKeyword; // nullptr: none
    bool integer;
};

constexpr HeaderLine headerLayout[headerLines] = {
    {"ncols", nullptr, true},         {"nrows", nullptr, true},    {"xllcorner", "xllcenter", false},
    {"yllcorner", "yllcenter", false}, {"cellsize", nullptr, false}, {"NODATA_value", nullptr, false},
};

// Reads the six-line grid header at the start of text into grid and returns
// the position of the first character after it. Keywords are taken in any
// case, in the order above. A header that is incomplete or holds a value
// that is not a number throws an Error.
std::size_t parseHeader(const std::string& fileName, std::string_view text, GridDescription& grid)
{
    double values[headerLines] = {};
    bool centre[headerLines] = {};
    std::size_t pos = 0;
    for (int found = 0; found < headerLines; ++found) {
        const std::size_t lineFeed = text.find('\n', pos);
        if (lineFeed == std::string_view::npos)
            throw Error(format("\n\n ERROR: file %s ends within its grid header: %d line ends found, "
                               "the header has %d lines\n",
                               fileName.c_str(), found, headerLines),
                        fileName);
        const std::string_view line(text.data() + pos, lineFeed - pos);
        const int lineNumber = found + 1;
        pos = lineFeed + 1;

        const HeaderLine& expected = headerLayout[found];
        std::size_t at = 0;
        const std::string_view keyword = nextWord(line, at);
        const std::string lower = lowerCase(keyword);
        const bool other = expected.otherKeyword && lower == lowerCase(expected.otherKeyword);
        if (lower != lowerCase(expected.keyword) && !other)
            throw Error(format("\n\n ERROR: file %s, line %d: grid header keyword %s expected%s%s, found \"%s\" "
                               "(a header has the lines ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, "
                               "cellsize and NODATA_value)\n",
                               fileName.c_str(), lineNumber, expected.keyword, expected.otherKeyword ? " or " : "",
                               expected.otherKeyword ? expected.otherKeyword : "", quoteFound(line).c_str()),
                        fileName, ErrorPlace::atLine(lineNumber));
        centre[found] = other;
        const char* name = other ? expected.otherKeyword : expected.keyword;
        const std::string_view value = nextWord(line, at);
        bool number = false;
        if (expected.integer) {
            int whole = 0;
            number = parseInt(value, whole);
            values[found] = whole;
        } else {
            number = parseDouble(value, values[found]);
        }
        if (!number)
            throw Error(format("\n\n ERROR: file %s, line %d: grid header %s: %s expected, found \"%s\"\n",
                               fileName.c_str(), lineNumber, name, expected.integer ? "an integer" : "a number",
                               quoteFound(value).c_str()),
                        fileName, ErrorPlace::atLine(lineNumber));
        if (found == 4 && !(values[4] > 0.0 && std::isfinite(values[4])))
            throw Error(format("\n\n ERROR: file %s, line %d: grid header cellsize: a cell size above 0 expected, "
                               "found \"%s\"\n",
                               fileName.c_str(), lineNumber, quoteFound(value).c_str()),
                        fileName, ErrorPlace::atLine(lineNumber));
        const std::string_view rest = nextWord(line, at);
        if (!rest.empty())
            throw Error(format("\n\n ERROR: file %s, line %d: grid header %s: text after its value: \"%s\"\n",
                               fileName.c_str(), lineNumber, name, quoteFound(rest).c_str()),
                        fileName, ErrorPlace::atLine(lineNumber));
    }

    grid = GridDescription{};
    grid.cols = int(values[0]);
    grid.rows = int(values[1]);
    // Positions are compared as lower-left corners; a centre lies half a
    // cell of the file's own size inside.
    grid.cellWidth = values[4];
    grid.cellHeight = values[4];
    grid.xll = centre[2] ? values[2] - grid.cellWidth / 2 : values[2];
    grid.yll = centre[3] ? values[3] - grid.cellWidth / 2 : values[3];
    grid.noDataValue = values[5];
    return pos;
}

// Reads the grid header, checks it against the grid of main.1 and returns
// the position of the first character after it. Other dimensions, or an
// origin or cell size half a cell or more away from main.1's, throw an
// Error; smaller differences and another no-data value give one warning.
std::size_t readHeader(ModelState& state, const std::string& fileName, std::string_view text)
{
    GridDescription grid;
    const std::size_t pos = parseHeader(fileName, text, grid);
    checkGridAgainstMain(state, fileName, grid);
    return pos;
}

bool parseCell(std::string_view token, int& value)
{
    return parseInt(token, value);
}
bool parseCell(std::string_view token, float& value)
{
    return parseFloat(token, value);
}


// A decimal of more digits, as GIS programs write driving factors
// (634.601685): significand / 10^decimals with a significand of at most
// 2^53 and at most 22 decimals is rounded once to a double, both being exact
// doubles, and that double to a float. Rounding twice gives the float that
// rounding once would unless the double lands exactly halfway between two
// floats; the general reader takes those. False when it must.
bool readLongDecimal(std::uint64_t significand, int decimals, bool negative, float& value)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (decimals > 22 || significand > (std::uint64_t(1) << 53)) return false;
    const double quotient = double(significand) / powers[decimals];
    // The quotient lies between 1e-22 and 2^53, where floats are normal: a
    // float's halfway point is a double whose 29 bits below the float's
    // last are 1 and then zeros.
    constexpr std::uint64_t belowFloat = (std::uint64_t(1) << 29) - 1;
    if ((std::bit_cast<std::uint64_t>(quotient) & belowFloat) == std::uint64_t(1) << 28) return false;
    value = negative ? -float(quotient) : float(quotient);
    return true;
}

// The usual decimal of a map, [-]digits[.digits] with a significand of at
// most 2^24 and at most 10 decimals once zeros at its end are dropped, read
// where it starts in one pass: the value is the significand divided by the
// power of ten in one float division, as parseFloat gives it (both are exact
// floats, and the division rounds once). Returns the end of the number when
// it is such a decimal followed by white space or the end of the text;
// nullptr when the general reader must take the token.
//
// The digits are taken one at a time on purpose: where the numbers of a map
// share one layout, as they do in the maps the model writes, the processor
// foresees where each ends and reads the next meanwhile, which reading eight
// characters at a time and counting the digits would not let it do.
[[gnu::always_inline]] inline const char* readShortDecimal(const char* p, const char* end, float& value)
{
    static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static constexpr std::uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                                      10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                      1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000};
    const bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t significand = 0;
    const char* const first = p;
    for (; p != end && unsigned(*p - '0') < 10u; ++p) significand = significand * 10 + unsigned(*p - '0');
    int digits = int(p - first);
    int decimals = 0;
    if (p != end && *p == '.') {
        const char* const point = p++;
        for (; p != end && unsigned(*p - '0') < 10u; ++p) significand = significand * 10 + unsigned(*p - '0');
        decimals = int(p - point - 1);
        digits += decimals;
    }
    if (digits == 0 || digits > 18 || (p != end && !isSpace(*p))) return nullptr;
    if (decimals > 10 || significand > (std::uint64_t(1) << 24)) {
        // Zeros at the end of the decimals change nothing: -9999.0000000 is
        // -9999.
        int zerosAtEnd = 0;
        while (zerosAtEnd < decimals && p[-1 - zerosAtEnd] == '0') ++zerosAtEnd;
        significand /= tens[zerosAtEnd];
        decimals -= zerosAtEnd;
        if (decimals > 10 || significand > (std::uint64_t(1) << 24))
            return readLongDecimal(significand, decimals, negative, value) ? p : nullptr;
    }
    const float quotient = float(significand) / powers[decimals];
    value = negative ? -quotient : quotient;
    return p;
}

// The usual integer of a map, [-]digits with at most 9 digits, read where
// it starts in one pass. Returns the end of the number when it is followed
// by white space or the end of the text; nullptr when the general reader
// must take the token.
const char* readShortInteger(const char* p, const char* end, int& value)
{
    const bool negative = *p == '-';
    if (negative) ++p;
    std::int64_t magnitude = 0;
    int digits = 0;
    for (; p != end && unsigned(*p - '0') < 10u && digits < 10; ++p, ++digits) magnitude = magnitude * 10 + (*p - '0');
    if (digits == 0 || digits > 9 || (p != end && !isSpace(*p))) return nullptr;
    value = int(negative ? -magnitude : magnitude);
    return p;
}

// The text of a map held whole in memory.
class WholeText {
  public:
    explicit WholeText(std::string_view text) : text_(text) {}
    const char* begin() const { return text_.data(); }
    const char* end() const { return text_.data() + text_.size(); }
    const char* safeEnd() const { return end(); }
    bool complete() const { return true; }
    const char* refill(const char* keep) { return keep; }
    int lineOf(const char* p) const { return lineAt(text_, std::size_t(p - text_.data())); }

  private:
    std::string_view text_;
};

// The text of a map read from its file a block at a time, so that a map
// is parsed while its text is still in the processor's cache and no more
// than a block of it is ever held.
class TextBlocks {
  public:
    // Room kept after a place to parse from: every number the short readers
    // take, with the white space after it, fits in it, so they can read
    // without looking for the end of the block.
    static constexpr std::size_t margin = 64;

    // path: where the file was opened, to be read again for a line number.
    TextBlocks(InputStream& file, const std::string& fileName, const std::string& path, std::uintmax_t sizeLimit)
        : file_(file), fileName_(fileName), path_(path), sizeLimit_(sizeLimit), room_(room.taken ? own_ : room)
    {
        room_.taken = true;
        if (capacity_ < blockSize) {
            buffer_.reset(new char[blockSize]);
            capacity_ = blockSize;
        }
        end_ = buffer_.get();
        fill();
    }
    ~TextBlocks() { room_.taken = false; }
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    const char* begin() const { return buffer_.get(); }
    const char* end() const { return end_; }
    // Parsing may go on to here before the next block is needed.
    const char* safeEnd() const { return complete_ ? end_ : end_ - margin; }
    // Whether the file's text ends at end().
    bool complete() const { return complete_; }

    // Keeps the text from keep to the end of the block, moves it to the
    // front and reads on; returns where keep's text now is. The room grows
    // when keep is already at the front of a full block.
    const char* refill(const char* keep)
    {
        const std::size_t dropped = std::size_t(keep - buffer_.get());
        const std::size_t kept = std::size_t(end_ - keep);
        if (dropped > 0) std::memmove(buffer_.get(), keep, kept);
        else if (kept == capacity_) grow();
        before_ += dropped;
        end_ = buffer_.get() + kept;
        fill();
        return buffer_.get();
    }

    // Reads on, keeping all that is held, until it holds lines line ends
    // or the whole text.
    void holdLines(int lines)
    {
        while (!complete_ && !holds(lines)) {
            grow();
            fill();
        }
    }

    // Line (from 1) of the character at p, counted in the file read again
    // from its start: finding it costs nothing until a message needs it.
    int lineOf(const char* p) const
    {
        std::uintmax_t left = before_ + std::uintmax_t(p - buffer_.get());
        InputStream again;
        if (!again.open(fileName_, sizeLimit_, path_)) return 0;
        const std::unique_ptr<char[]> block(new char[blockSize]);
        int line = 1;
        while (left > 0) {
            const std::size_t got = again.read(block.get(), std::size_t(std::min<std::uintmax_t>(left, blockSize)));
            if (got == 0) break;
            line += int(std::count(block.get(), block.get() + got, '\n'));
            left -= got;
        }
        return line;
    }

  private:
    static constexpr std::size_t blockSize = std::size_t(256) << 10;

    bool holds(int lines) const
    {
        const char* p = buffer_.get();
        for (int found = 0; found < lines; ++found) {
            p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end_ - p)));
            if (!p) return false;
            ++p;
        }
        return true;
    }
    void grow()
    {
        std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
        const std::size_t held = std::size_t(end_ - buffer_.get());
        std::memcpy(larger.get(), buffer_.get(), held);
        buffer_ = std::move(larger);
        end_ = buffer_.get() + held;
        capacity_ *= 2;
    }
    void fill()
    {
        const std::size_t space = capacity_ - std::size_t(end_ - buffer_.get());
        const std::size_t got = file_.read(end_, space);
        end_ += got;
        complete_ = got < space;
    }

    InputStream& file_;
    const std::string& fileName_;
    const std::string& path_;
    std::uintmax_t sizeLimit_;
    // The room of the blocks, kept from map to map by each thread that reads
    // them: fresh memory for every map costs more than reading it. A map
    // read while another is being read on the same thread has room of its
    // own.
    struct Room {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        bool taken = false;
    };
    static thread_local Room room;
    Room own_;
    Room& room_;
    std::size_t& capacity_ = room_.capacity;
    std::unique_ptr<char[]>& buffer_ = room_.bytes;
    char* end_;
    bool complete_ = false;
    // Bytes of the file before the front of the block.
    std::uintmax_t before_ = 0;
};

thread_local TextBlocks::Room TextBlocks::room;

// Takes the values of the rows the state holds (Parameters::block) of a
// text grid from p on: the values of the rows before the block are skipped
// as whitespace-separated tokens, without being converted; those of the
// block are checked and taken into the grid, whose row 0 is the block's
// first row. The block that ends at the grid's last row checks that nothing
// but white space follows its values. Every message names the line and the
// row and column in the study's grid, as a read of the whole grid would.
template <class T, class Text>
void parseCells(const ModelState& state, const std::string& fileName, Text& text, const char* p, Grid<T>& grid)
{
    const int numRows = state.numRows;
    const int numCols = state.numCols;
    const int firstRow = state.firstRowHeld();
    const int endRow = firstRow + state.rowsHeld();
    const char* end = text.end();
    const char* safe = text.safeEnd();
    const auto refill = [&](const char* keep) {
        keep = text.refill(keep);
        end = text.end();
        safe = text.safeEnd();
        return keep;
    };
    const auto skipSpace = [&] {
        for (;;) {
            while (p != end && isSpace(*p))
                ++p;
            if (p < safe || text.complete()) return;
            p = refill(p);
        }
    };
    // A token the short readers did not take, whole: from start to the
    // next white space or the end of the text.
    const auto wholeToken = [&](const char* start) {
        for (;;) {
            while (p != end && !isSpace(*p))
                ++p;
            if (p != end || text.complete()) return std::string_view(start, std::size_t(p - start));
            const std::size_t taken = std::size_t(p - start);
            start = refill(start);
            p = start + taken;
        }
    };
    const auto endsBefore = [&](int row, int col) {
        return Error(format("\n\n ERROR: file %s holds too few values: it ends before row %d, column %d "
                            "(counted from 0; a grid of %d x %d values expected%s)\n",
                            fileName.c_str(), row, col, numRows, numCols,
                            state.outputSwitch > 0 ? " after a six-line header" : ""),
                     fileName, ErrorPlace::atCell(row, col));
    };
    // The values of the rows before the block: tokens counted, a block of
    // text at a time, up to the white space after the last of them.
    if (firstRow > 0 && numCols > 0) {
        const std::int64_t skipped = std::int64_t(firstRow) * std::int64_t(numCols);
        std::int64_t left = skipped;
        bool inToken = false;
        for (;;) {
            for (; p != end; ++p) {
                if (isSpace(*p)) {
                    if (left == 0) break;
                    inToken = false;
                } else if (!inToken) {
                    --left;
                    inToken = true;
                }
            }
            if (p != end || text.complete()) break;
            p = refill(p);
        }
        if (left > 0) {
            const std::int64_t found = skipped - left;
            throw endsBefore(int(found / numCols), int(found % numCols));
        }
    }
    for (int row = firstRow; row < endRow; ++row) {
        T* cells = grid[row - firstRow];
        for (int col = 0; col < numCols; ++col) {
            skipSpace();
            if (p == end) throw endsBefore(row, col);
            if constexpr (std::is_same_v<T, float>) {
                if (const char* after = readShortDecimal(p, end, cells[col])) {
                    p = after;
                    continue;
                }
            } else {
                if (const char* after = readShortInteger(p, end, cells[col])) {
                    p = after;
                    continue;
                }
            }
            const std::string_view token = wholeToken(p);
            if (!parseCell(token, cells[col])) {
                const int line = text.lineOf(token.data());
                throw Error(format("\n\n ERROR: file %s, line %d, row %d, column %d (counted from 0): "
                                   "%s expected, found \"%s\"\n",
                                   fileName.c_str(), line, row, col, kindOf(T{}), quoteFound(token).c_str()),
                            fileName, ErrorPlace::atCellOnLine(line, row, col));
            }
        }
    }
    // Nothing but white space may follow the last value: more values than
    // cells would mean the grid was read shifted. The block that ends
    // before the last row leaves the rest to the blocks after it.
    if (endRow < numRows) return;
    skipSpace();
    if (p != end) {
        const std::string_view token = wholeToken(p);
        const int line = text.lineOf(token.data());
        throw Error(format("\n\n ERROR: file %s, line %d: text after the last of its %d x %d values "
                           "(rows x columns of main.1%s): found \"%s\"\n",
                           fileName.c_str(), line, numRows, numCols,
                           state.outputSwitch > 0 ? ", after a six-line header" : "", quoteFound(token).c_str()),
                    fileName, ErrorPlace::atLine(line));
    }
}

template <class T> void checkGridToHold(const ModelState& state, const std::string& fileName, const Grid<T>& grid)
{
    if (state.rowsHeld() > 0 && state.numCols > 0 &&
        (grid.rows() != state.rowsHeld() || grid.cols() != state.numCols || !grid.allocated()))
        throw Error(format("\n\n ERROR: no grid of %d x %d cells to hold file %s\n", state.rowsHeld(), state.numCols,
                           fileName.c_str()),
                    fileName);
}

// A raster input is a GeoTIFF or a text grid, told apart by its content.
template <class T>
void parseRaster(ModelState& state, const std::string& fileName, const std::string& content, Grid<T>& grid,
                 Folder folder)
{
    checkGridToHold(state, fileName, grid);
    if (isTiff(content)) {
        readGeoTiff(state, fileName, content, grid);
        return;
    }
    const std::size_t pos = state.outputSwitch > 0 ? readHeader(state, fileName, content) : 0;
    WholeText text(content);
    parseCells(state, fileName, text, text.begin() + pos, grid);
    checkProjectionFileBeside(state, fileName, folder);
}

template <class T> bool readRaster(ModelState& state, const std::string& fileName, Grid<T>& grid, Folder folder)
{
    checkGridToHold(state, fileName, grid);
    // An input given in memory stands for its file in the study folder.
    if (folder == Folder::study)
        if (const GridInMemory* given = gridInMemoryNamed(state.gridsInMemory, fileName)) {
            readGridInMemory(state, *given, grid);
            return true;
        }
    const std::uintmax_t sizeLimit = rasterFileSizeLimit(state);
    const std::string path = pathIn(state, folder, fileName);
    InputStream file;
    if (!file.open(fileName, sizeLimit, path)) return false;
    TextBlocks text(file, fileName, path, sizeLimit);
    if (isTiff(std::string_view(text.begin(), std::size_t(text.end() - text.begin())))) {
        // GDAL reads the file where it lies: a process that holds a block
        // of rows reads the strips or tiles of its rows alone, and the
        // threads share the rows.
        readGeoTiffFile(state, fileName, path, grid);
        return true;
    }
    std::size_t pos = 0;
    if (state.outputSwitch > 0) {
        text.holdLines(headerLines);
        pos = readHeader(state, fileName, std::string_view(text.begin(), std::size_t(text.end() - text.begin())));
    }
    parseCells(state, fileName, text, text.begin() + pos, grid);
    checkProjectionFileBeside(state, fileName, folder);
    return true;
}

// Output buffer written to the file in large pieces.
class ChunkWriter {
  public:
    explicit ChunkWriter(FileReplacement& file) : file_(file) {}

    // Room for at least need more characters.
    char* reserve(std::size_t need)
    {
        if (sizeof(buffer_) - used_ < need) flush();
        return buffer_ + used_;
    }
    void commit(char* end) { used_ = std::size_t(end - buffer_); }
    void write(const char* text, std::size_t size)
    {
        char* out = reserve(size);
        std::memcpy(out, text, size);
        commit(out + size);
    }
    void flush()
    {
        if (used_ > 0) file_.write(buffer_, used_);
        used_ = 0;
    }

  private:
    FileReplacement& file_;
    std::size_t used_ = 0;
    char buffer_[1 << 20];
};

// Longest text of one value: a fixed-point double of up to 309 integer
// digits, a sign, the point and 7 decimals, plus the line end.
constexpr std::size_t maxValueText = 352;

struct ValueLayout {
    bool integer;
    int width;
    int precision;
    const char* ending;
    std::size_t endingSize;
};

ValueLayout specOf(ValueFormat format)
{
    switch (format) {
    case ValueFormat::landUse:
        return {true, 0, 0, "\n", 1};
    case ValueFormat::age:
        return {true, 0, 0, "\n ", 2};
    case ValueFormat::influence:
        return {false, 6, 2, "\n ", 2};
    case ValueFormat::probability:
        return {false, 9, 7, "\n ", 2};
    case ValueFormat::exact:
        return {false, 0, -1, "\n ", 2};
    }
    return {true, 0, 0, "\n", 1};
}

// Writes value as printf's "%W.Pf" does, right-aligned in the field width;
// a precision below 0: the fewest decimals that read back as value.
char* putFixed(char* out, double value, const ValueLayout& layout)
{
    if (layout.precision < 0) return std::to_chars(out, out + maxValueText, value, std::chars_format::fixed).ptr;
    char digits[maxValueText];
    auto result = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, layout.precision);
    std::size_t length = std::size_t(result.ptr - digits);
    for (std::size_t pad = length; pad < std::size_t(layout.width); ++pad)
        *out++ = ' ';
    std::memcpy(out, digits, length);
    return out + length;
}

// Writes a finite float as printf's "%W.Pf" does, for P up to 7, without
// going through a general conversion: the float is exactly m * 2^e with
// m < 2^24, so the printed value, m * 10^P * 2^e rounded half to even, is
// computed exactly in 64-bit integers. printf shows the sign whenever the
// sign bit is set, also when the rounded value is 0. Values whose scaled form
// would not fit in 64 bits take the general path.
char* putFixed(char* out, float value, const ValueLayout& layout)
{
    static constexpr std::uint64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int biased = int((bits >> 23) & 0xff);
    const int precision = layout.precision;
    if (precision < 0) return std::to_chars(out, out + maxValueText, value, std::chars_format::fixed).ptr;
    if (biased == 0xff || precision > 7) return putFixed(out, double(value), layout);
    std::uint64_t m = bits & 0x7fffff;
    int e = -149;
    if (biased != 0) {
        m |= std::uint64_t(1) << 23;
        e = biased - 150;
    }
    const std::uint64_t scaled = m * powers[precision]; // below 2^48
    std::uint64_t q;
    if (e >= 0) {
        if (e >= 64 || scaled > (~std::uint64_t(0) >> e)) return putFixed(out, double(value), layout);
        q = scaled << e;
    } else if (-e >= 64) {
        q = 0; // scaled < 2^48, far below one half of 2^-e
    } else {
        const int shift = -e;
        q = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }

    // Digits from the last one backwards.
    char text[32];
    char* const textEnd = text + sizeof(text);
    char* p = textEnd;
    std::uint64_t whole = q / powers[precision];
    std::uint64_t fraction = q - whole * powers[precision];
    for (int i = 0; i < precision; ++i) {
        *--p = char('0' + fraction % 10);
        fraction /= 10;
    }
    if (precision > 0) *--p = '.';
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative) *--p = '-';
    const std::size_t length = std::size_t(textEnd - p);
    for (std::size_t pad = length; pad < std::size_t(layout.width); ++pad)
        *out++ = ' ';
    std::memcpy(out, p, length);
    return out + length;
}

char* putValue(char* out, int value, const ValueLayout& layout)
{
    if (!layout.integer) return putFixed(out, double(value), layout);
    return std::to_chars(out, out + 16, value).ptr;
}

// An int format on a float grid writes the value converted to int, as an
// assignment to int would; values beyond the int range are clamped.
char* putValue(char* out, float value, const ValueLayout& layout)
{
    if (!layout.integer) return putFixed(out, value, layout);
    int whole = 0;
    if (value != value)
        whole = 0;
    else if (value >= 2147483648.0f)
        whole = 2147483647;
    else if (value <= -2147483648.0f)
        whole = -2147483647 - 1;
    else
        whole = int(value);
    return std::to_chars(out, out + 16, whole).ptr;
}

// The six lines of a grid header, of the study's whole grid.
std::string rasterHeader(const ModelState& state)
{
    return orvane::format("ncols    %d\n", state.numCols) + orvane::format("nrows    %d\n", state.numRows) +
           orvane::format("xllcorner  %f\n", double(state.xllCorner)) +
           orvane::format("yllcorner  %f\n", double(state.yllCorner)) +
           orvane::format("cellsize   %f\n", double(state.gridCellSize)) + "NODATA_value   -9999\n";
}

template <class T>
WriteResult writeRaster(const ModelState& state, const std::string& fileName, const Grid<T>& grid, ValueFormat format)
{
    // In a run shared by ranks, rank 0 writes the file, the rows of every
    // rank coming to it in row order.
    const Ranks& ranks = *state.ranks;
    if (!ranks.single()) {
        std::optional<FileReplacement> file;
        std::unique_ptr<ChunkWriter> writer;
        if (ranks.leads()) {
            file.emplace(fileName, outputPath(state, fileName));
            writer = std::make_unique<ChunkWriter>(*file);
            if (state.outputSwitch > 0) {
                const std::string header = rasterHeader(state);
                writer->write(header.data(), header.size());
            }
        }
        const ValueLayout layout = specOf(format);
        const int numCols = std::min(state.numCols, grid.cols());
        ranks.streamRows(grid.data(), std::size_t(grid.cols()) * sizeof(T), grid.rows(), state.rankBlocks,
                         [&](const void* rows, int rowCount) {
                             const T* cells = static_cast<const T*>(rows);
                             for (int row = 0; row < rowCount; ++row, cells += grid.cols())
                                 for (int col = 0; col < numCols; ++col) {
                                     char* out = writer->reserve(maxValueText);
                                     out = putValue(out, cells[col], layout);
                                     std::memcpy(out, layout.ending, layout.endingSize);
                                     writer->commit(out + layout.endingSize);
                                 }
                         });
        WriteResult result;
        if (ranks.leads()) {
            writer->flush();
            result = file->commit();
        }
        return writtenByLeadRank(state, [&] { return result; });
    }

    FileReplacement file(fileName, outputPath(state, fileName));
    if (file.failed()) return file.commit();
    // The buffer is too large for the stack of every thread.
    auto writer = std::make_unique<ChunkWriter>(file);

    if (state.outputSwitch > 0) {
        const std::string header = rasterHeader(state);
        writer->write(header.data(), header.size());
    }

    const ValueLayout layout = specOf(format);
    const int numRows = std::min(state.numRows, grid.rows());
    const int numCols = std::min(state.numCols, grid.cols());
    for (int row = 0; row < numRows; ++row) {
        const T* cells = grid[row];
        for (int col = 0; col < numCols; ++col) {
            char* out = writer->reserve(maxValueText);
            out = putValue(out, cells[col], layout);
            std::memcpy(out, layout.ending, layout.endingSize);
            writer->commit(out + layout.endingSize);
        }
    }
    writer->flush();
    return file.commit();
}

} // namespace

float valueAsWritten(float value, ValueFormat format)
{
    char text[maxValueText];
    const char* end = putValue(text, value, specOf(format));
    // The field width pads with blanks in front.
    const char* start = text;
    while (start != end && *start == ' ') ++start;
    float read = value;
    if (!parseFloat(std::string_view(start, std::size_t(end - start)), read)) return value;
    return read;
}

void checkGridAgainstMain(ModelState& state, const std::string& fileName, const GridDescription& grid)
{
    if (grid.cols != state.numCols)
        throw Error(format("\n\n ERROR: file %s: its %s gives ncols %d, main.1 gives %d columns\n", fileName.c_str(),
                           grid.source, grid.cols, state.numCols),
                    fileName);
    if (grid.rows != state.numRows)
        throw Error(format("\n\n ERROR: file %s: its %s gives nrows %d, main.1 gives %d rows\n", fileName.c_str(),
                           grid.source, grid.rows, state.numRows),
                    fileName);
    if (!grid.georeferenced) return;

    const double cellSize = double(state.gridCellSize);
    struct Comparison {
        const char* what;
        double file;
        double main;
    };
    const Comparison comparisons[] = {
        {"x of the lower-left corner", grid.xll, double(state.xllCorner)},
        {"y of the lower-left corner", grid.yll, double(state.yllCorner)},
        {"cell size", grid.cellWidth, cellSize},
        {"cell height", grid.cellHeight, cellSize},
    };
    // What a value printed with six decimals, or a cell size held in single
    // precision, may differ by and still be the same.
    const double sameWithin = 1e-6 * std::max(1.0, std::fabs(cellSize));
    std::string differences;
    for (const Comparison& c : comparisons) {
        // A text header has one cell size for both directions.
        if (&c == &comparisons[3] && grid.cellHeight == grid.cellWidth) continue;
        if (!equalWithin(c.file, c.main, sameWithin) && !(std::fabs(c.file - c.main) < cellSize / 2))
            throw Error(format("\n\n ERROR: file %s: its %s gives a %s of %f, main.1 gives %f; "
                               "they differ by half a cell (%g) or more\n",
                               fileName.c_str(), grid.source, c.what, c.file, c.main, cellSize / 2),
                        fileName);
        if (!equalWithin(c.file, c.main, sameWithin))
            differences += format("%s%s %f (main.1: %f)", differences.empty() ? "" : ", ", c.what, c.file, c.main);
    }
    if (grid.noDataValue != double(noData))
        differences += format("%sNODATA_value %g, where -9999 is the no-data value of the model (cells holding "
                              "%g are taken as values)",
                              differences.empty() ? "" : ", ", grid.noDataValue, grid.noDataValue);
    if (!differences.empty())
        warnAboutInput(state, format("file %s: %s differs from main.1 by less than half a cell: %s", fileName.c_str(),
                                     grid.source, differences.c_str()));
}

void takeGridOfMap(Parameters& p, const GridDescription& grid)
{
    p.numRows = grid.rows;
    p.numCols = grid.cols;
    p.outputSwitch = 1;
    if (grid.georeferenced) {
        p.xllCorner = grid.xll;
        p.yllCorner = grid.yll;
        p.gridCellSize = float(grid.cellWidth);
        p.cellArea = (grid.cellWidth / 100.0) * (grid.cellHeight / 100.0);
    } else {
        p.gridCellSize = 1.0f;
        p.cellArea = 1e-4;
    }
}

GridDescription describeRaster(const std::string& fileName, const std::string& content)
{
    if (isTiff(content)) return describeGeoTiff(fileName, content);
    GridDescription grid;
    parseHeader(fileName, content, grid);
    if (grid.cols <= 0 || grid.rows <= 0)
        throw Error(format("\n\n ERROR: file %s: its grid header gives %d columns and %d rows\n", fileName.c_str(),
                           grid.cols, grid.rows),
                    fileName);
    return grid;
}

bool readWholeFile(ModelState& state, const std::string& fileName, std::string& text, Folder folder)
{
    return readInputFile(fileName, rasterFileSizeLimit(state), text, pathIn(state, folder, fileName));
}

void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, IntGrid& grid,
                     Folder folder)
{
    parseRaster(state, fileName, text, grid, folder);
}

void parseRasterText(ModelState& state, const std::string& fileName, const std::string& text, FloatGrid& grid,
                     Folder folder)
{
    parseRaster(state, fileName, text, grid, folder);
}

bool readRasterFile(ModelState& state, const std::string& fileName, IntGrid& grid, Folder folder)
{
    return readRaster(state, fileName, grid, folder);
}

bool readRasterFile(ModelState& state, const std::string& fileName, FloatGrid& grid, Folder folder)
{
    return readRaster(state, fileName, grid, folder);
}

WriteResult writeRasterFile(const ModelState& state, const std::string& fileName, const IntGrid& grid,
                            ValueFormat format)
{
    return writeRaster(state, fileName, grid, format);
}

WriteResult writeRasterFile(const ModelState& state, const std::string& fileName, const FloatGrid& grid,
                            ValueFormat format)
{
    return writeRaster(state, fileName, grid, format);
}

} // namespace orvane
