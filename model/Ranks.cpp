/*
 * Gives the single-process Ranks, passes an Error between ranks as bytes, and splits the grid's
 * rows into blocks for the ranks. errorText packs an Error into a tag byte, two length-prefixed
 * strings and three 64-bit numbers; errorOfText reads them back in the same order. settle combines
 * each rank's bid and, when the result names a rank, broadcasts that rank's encoded error for
 * every rank to throw. evenBlocks and balancedBlocks give one RowBlock per rank, consecutive and
 * together covering every row.
 */
#include "model/Ranks.h"

#include "model/ModelState.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orvane {

namespace {

class OneProcess final : public Ranks {
public:
    int rank() const override { return 0; }
    int count() const override { return 1; }
    // With one process there is nothing to combine or broadcast; values stay as they are, and
    // gather returns the process's own values.
    void combine(std::int64_t*, int, int) const override {}
    void broadcast(std::string&, int) const override {}
    std::vector<std::int64_t> gather(const std::vector<std::int64_t>& values) const override { return values; }
    void streamRows(const void* rows, std::size_t, int rowCount, const std::vector<RowBlock>&,
                    const std::function<void(const void*, int)>& take) const override
    {
        // take receives all of the process's rows in one call, and is not called when rowCount is
        // 0.
        if (rowCount > 0) take(rows, rowCount);
    }
    void fetchRows(const void* rows, std::size_t rowBytes, const std::vector<RowBlock>&, RowBlock wanted,
                   void* out) const override
    {
        // One process holds every row.
        if (wanted.rows > 0)
            std::memcpy(out, static_cast<const char*>(rows) + std::size_t(wanted.first) * rowBytes,
                        std::size_t(wanted.rows) * rowBytes);
    }
};

void putText(std::string& out, const std::string& text)
{
    const std::uint64_t size = text.size();
    // The length is written as a raw 8-byte value in the machine's byte order, so the reading side
    // must share that order.
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += text;
}

void putNumber(std::string& out, std::optional<int> value)
{
    // INT64_MIN marks an absent number, as no int converts to it.
    const std::int64_t number = value ? std::int64_t(*value) : std::int64_t(INT64_MIN);
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}
    std::string text()
    {
        std::uint64_t size = 0;
        take(&size, sizeof size);
        // A length past the end is cut to what remains, so short text yields a shorter string
        // rather than a read beyond it.
        if (size > text_.size() - pos_) size = text_.size() - pos_;
        std::string out = text_.substr(pos_, std::size_t(size));
        pos_ += std::size_t(size);
        return out;
    }
    std::optional<int> number()
    {
        // When the bytes run out take leaves value at INT64_MIN, so a missing number reads as
        // none.
        std::int64_t value = INT64_MIN;
        take(&value, sizeof value);
        if (value == INT64_MIN) return std::nullopt;
        return int(value);
    }

private:
    void take(void* out, std::size_t size)
    {
        // With too few bytes left, out is left as it was and pos_ does not move.
        if (text_.size() - pos_ < size) return;
        std::memcpy(out, text_.data() + pos_, size);
        pos_ += size;
    }
    // A reference: the Reader must not outlive the string it was given.
    const std::string& text_;
    std::size_t pos_ = 0;
};

} // namespace

const Ranks& oneProcess()
{
    static const OneProcess one;
    return one;
}

std::string errorText(const Error& error)
{
    std::string out;
    out += error.forLog() ? 'L' : 'U';
    // An error for the log carries its log text, another its message, so errorOfText can rebuild
    // the same kind.
    putText(out, error.forLog() ? error.logText() : error.message());
    putText(out, error.file());
    putNumber(out, error.place().line);
    putNumber(out, error.place().row);
    putNumber(out, error.place().column);
    return out;
}

Error errorOfText(const std::string& text)
{
    // Empty text carries no tag byte, so it becomes a generic unlogged error instead of reading
    // text[0].
    if (text.empty()) return Error::unlogged("an error on another rank that could not be told");
    const std::string fields = text.substr(1);
    Reader reader(fields);
    const bool forLog = text[0] == 'L';
    std::string words = reader.text();
    std::string file = reader.text();
    ErrorPlace place;
    place.line = reader.number();
    place.row = reader.number();
    place.column = reader.number();
    // An unlogged error keeps its file name; its place is dropped.
    if (!forLog) return Error::unlogged(std::move(words), std::move(file));
    return Error(std::move(words), std::move(file), place);
}

void settle(const Ranks& ranks, const std::optional<Error>& error)
{
    // One process throws its own error directly, with no encoding.
    if (ranks.single()) {
        if (error) throw *error;
        return;
    }
    // A rank without an error offers INT64_MAX; a combined INT64_MAX means no rank reported one.
    std::int64_t first = error ? std::int64_t(ranks.rank()) : INT64_MAX;
    ranks.combine(&first, 0, 1);
    if (first == INT64_MAX) return;
    // Only the chosen rank encodes its error; the others pass an empty string for the broadcast to
    // fill.
    std::string text = ranks.rank() == first ? errorText(*error) : std::string();
    ranks.broadcast(text, int(first));
    throw errorOfText(text);
}

std::vector<RowBlock> evenBlocks(int rows, int ranks)
{
    std::vector<RowBlock> blocks(std::size_t(std::max(ranks, 1)));
    const int count = int(blocks.size());
    for (int k = 0; k < count; ++k) {
        // Integer shares; 10 rows over 3 ranks give bounds 0, 3, 6, 10, so blocks of 3, 3 and 4
        // rows.
        const long long first = (long long)rows * k / count;
        const long long end = (long long)rows * (k + 1) / count;
        blocks[std::size_t(k)] = RowBlock{int(first), int(end - first)};
    }
    return blocks;
}

std::vector<RowBlock> balancedBlocks(const std::vector<std::int64_t>& cellsOfRow, int ranks)
{
    const int count = std::max(ranks, 1);
    const int rows = int(cellsOfRow.size());
    std::int64_t total = 0;
    for (std::int64_t cells : cellsOfRow) total += cells;
    // With no cells or fewer rows than ranks the even split is used, whose blocks may then hold no
    // rows.
    if (total <= 0 || rows < count) return evenBlocks(rows, count);
    // Rank k ends at the first row where the cells so far reach k+1 shares
    // of the total, leaving at least one row for every rank after it.
    std::vector<RowBlock> blocks(static_cast<std::size_t>(count));
    int row = 0;
    std::int64_t sofar = 0;
    for (int k = 0; k < count; ++k) {
        const int first = row;
        // lastEnd keeps one row for each later rank: with 10 rows and 4 ranks, rank 0 ends by row
        // 7.
        const int lastEnd = rows - (count - 1 - k);
        if (k == count - 1) {
            // The last rank takes every remaining row.
            row = rows;
        } else {
            // A row joins while its middle lies within k + 1 shares of the
            // total: 2 * count * (sofar + cells / 2) <= 2 * total * (k + 1),
            // in whole numbers.
            const std::int64_t target = 2 * total * std::int64_t(k + 1);
            // Each block takes its first row whatever its cells, so no block is empty.
            ++row;
            sofar += cellsOfRow[std::size_t(first)];
            // Example: rows of 4, 4, 4, 4 cells over 2 ranks: total 16, target 32 for rank 0; row
            // 1 gives 2 × (8 + 4) = 24 and joins, row 2 gives 2 × (16 + 4) = 40 and stops, so each
            // rank gets two rows.
            while (row < lastEnd &&
                   std::int64_t(count) * (2 * sofar + cellsOfRow[std::size_t(row)]) <= target) {
                sofar += cellsOfRow[std::size_t(row)];
                ++row;
            }
        }
        blocks[std::size_t(k)] = RowBlock{first, row - first};
    }
    return blocks;
}

} // namespace orvane
