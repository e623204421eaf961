/*
 * Presents MPI_COMM_WORLD as the Ranks of a run when the build defines ORVANE_WITH_MPI; otherwise
 * stubs report rank 0 of 1 and start nothing. startMpi initialises MPI only under a launcher or
 * when forced, and records that it did so, so that finishMpi finalises only what it started.
 * WorldRanks turns combine into one MPI_Allreduce whose operation sums a leading run of values and
 * takes the minima of the rest. The split is carried by a cached derived datatype as an attribute.
 * Rows reach rank 0 in bounded pieces through streamRows, and fetchRows moves row ranges between
 * ranks with one all-to-all.
 */
#include "distributed/MpiRanks.h"

#include "model/ModelState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#ifdef ORVANE_WITH_MPI
#include <mpi.h>
#endif

namespace orvane {

#ifdef ORVANE_WITH_MPI

namespace {

// Set only when startMpi called MPI_Init_thread itself, so that finishMpi leaves an MPI started by
// other code running.
bool startedHere = false;

bool startedByLauncher()
{
    // Only the presence of these variables is tested, not their values; Open MPI and PMI/PMIx
    // process managers set them in the processes they start.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

// The values of one combine are one element of a datatype of their own (an
// element is never split by MPI's reductions), which carries the number of
// them to sum as an attribute under this key; the minima follow them.
int sumsKey = MPI_KEYVAL_INVALID;

// Reduction for MPI_Op_create. It reads the count of sums from the type's attribute and the int64
// values per element from the type's size. For each of *length elements it adds the first `sums`
// values and keeps the lesser of the rest. Example: a 3-value type with sums 2, in {1,2,7} and
// inout {4,5,3}, leaves inout {5,7,3}. A type without the attribute is treated as all minima.
void sumsThenMinima(void* in, void* inout, int* length, MPI_Datatype* type)
{
    void* attribute = nullptr;
    int found = 0;
    MPI_Type_get_attr(*type, sumsKey, &attribute, &found);
    int bytes = 0;
    MPI_Type_size(*type, &bytes);
    const int sums = found ? int(reinterpret_cast<std::intptr_t>(attribute)) : 0;
    const int values = bytes / int(sizeof(std::int64_t));
    const std::int64_t* from = static_cast<const std::int64_t*>(in);
    std::int64_t* to = static_cast<std::int64_t*>(inout);
    for (int e = 0; e < *length; ++e, from += values, to += values)
        for (int i = 0; i < values; ++i) to[i] = i < sums ? to[i] + from[i] : std::min(to[i], from[i]);
}

// Rows are sent in pieces of at most this many bytes (at least a row).
constexpr std::size_t pieceBytes = std::size_t(4) << 20;

// Example: 1000-byte rows give 4194304 / 1000 = 4194 rows a piece. A row above 4 MiB still gives
// 1, and a rowBytes of 0 is taken as 1 so that nothing divides by zero.
int rowsPerPiece(std::size_t rowBytes)
{
    return int(std::max<std::size_t>(1, pieceBytes / std::max<std::size_t>(rowBytes, 1)));
}

// Rank and size are read once when it is built, so it is made only after MPI starts; its datatypes
// and operation are freed in the destructor, which must run before MPI_Finalize.
class WorldRanks final : public Ranks {
public:
    WorldRanks()
    {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        // Declared commutative, which holds because both addition and minimum are.
        MPI_Op_create(&sumsThenMinima, 1, &combineOp_);
        // One key per process, shared by every WorldRanks; later instances reuse it.
        if (sumsKey == MPI_KEYVAL_INVALID)
            MPI_Type_create_keyval(MPI_TYPE_NULL_COPY_FN, MPI_TYPE_NULL_DELETE_FN, &sumsKey, nullptr);
    }
    ~WorldRanks() override
    {
        for (auto& [shape, type] : types_) MPI_Type_free(&type);
        MPI_Op_free(&combineOp_);
    }

    int rank() const override { return rank_; }
    int count() const override { return size_; }

    void combine(std::int64_t* values, int sums, int minima) const override
    {
        const int n = sums + minima;
        // Returning before the collective is only sound when every rank returns too, which holds
        // because all ranks pass the same sums and minima.
        if (n <= 0) return;
        const double start = MPI_Wtime();
        // One element of the cached type holds all the values, so MPI never splits sums from
        // minima between calls of sumsThenMinima. The timer and counter record only the calls that
        // reach here.
        MPI_Allreduce(MPI_IN_PLACE, values, 1, typeOf(sums, minima), combineOp_, MPI_COMM_WORLD);
        reductionSeconds_ += MPI_Wtime() - start;
        ++reductions_;
    }

    std::int64_t reductions() const override { return reductions_; }
    double reductionSeconds() const override { return reductionSeconds_; }

    // Two collectives: the root's length first, so that every other rank can resize its string,
    // then the bytes. Every rank must pass the same root, and a zero length skips the second call
    // on all of them alike.
    void broadcast(std::string& bytes, int root) const override
    {
        std::int64_t size = std::int64_t(bytes.size());
        MPI_Bcast(&size, 1, MPI_INT64_T, root, MPI_COMM_WORLD);
        bytes.resize(std::size_t(size));
        if (size > 0) MPI_Bcast(bytes.data(), int(size), MPI_CHAR, root, MPI_COMM_WORLD);
    }

    // Every rank receives all ranks' values, concatenated in rank order. The counts are exchanged
    // first and the offsets are their running sums: counts {2,0,3} give offsets {0,2,2} and a
    // result of 5 values.
    std::vector<std::int64_t> gather(const std::vector<std::int64_t>& values) const override
    {
        int mine = int(values.size());
        std::vector<int> counts(static_cast<std::size_t>(size_));
        MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
        std::vector<int> offsets(std::size_t(size_), 0);
        for (int k = 1; k < size_; ++k) offsets[std::size_t(k)] = offsets[std::size_t(k - 1)] + counts[std::size_t(k - 1)];
        std::vector<std::int64_t> all(std::size_t(offsets.back() + counts.back()));
        MPI_Allgatherv(values.data(), mine, MPI_INT64_T, all.data(), counts.data(), offsets.data(), MPI_INT64_T,
                       MPI_COMM_WORLD);
        return all;
    }

    // Other ranks only send; rank 0 hands its own rows to take first, then each other rank's rows
    // in rank order, piece by piece. Rank 0 expects blocks[k].rows rows from rank k, so that must
    // equal the rowCount rank k passes. The buffer given to take is reused between its calls.
    void streamRows(const void* rows, std::size_t rowBytes, int rowCount, const std::vector<RowBlock>& blocks,
                    const std::function<void(const void*, int)>& take) const override
    {
        const int piece = rowsPerPiece(rowBytes);
        if (rank_ != 0) {
            const char* from = static_cast<const char*>(rows);
            for (int first = 0; first < rowCount; first += piece) {
                const int n = std::min(piece, rowCount - first);
                MPI_Send(from + std::size_t(first) * rowBytes, int(std::size_t(n) * rowBytes), MPI_BYTE, 0, tagRows,
                         MPI_COMM_WORLD);
            }
            return;
        }
        if (rowCount > 0) take(rows, rowCount);
        std::vector<char> received(std::size_t(piece) * rowBytes);
        for (int k = 1; k < size_ && k < int(blocks.size()); ++k) {
            const int held = blocks[std::size_t(k)].rows;
            for (int first = 0; first < held; first += piece) {
                const int n = std::min(piece, held - first);
                MPI_Recv(received.data(), int(std::size_t(n) * rowBytes), MPI_BYTE, k, tagRows, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE);
                take(received.data(), n);
            }
        }
    }

    // Fills out with the rows [wanted.first, wanted.first + wanted.rows) of the whole row range,
    // taken from whichever ranks hold them according to blocks; a negative rows counts as 0.
    void fetchRows(const void* rows, std::size_t rowBytes, const std::vector<RowBlock>& blocks, RowBlock wanted,
                   void* out) const override
    {
        // Every rank's wish, then each pair's overlap, in rows.
        int mine[2] = {wanted.first, std::max(wanted.rows, 0)};
        std::vector<int> wishes(static_cast<std::size_t>(2 * size_));
        MPI_Allgather(mine, 2, MPI_INT, wishes.data(), 2, MPI_INT, MPI_COMM_WORLD);
        const RowBlock held = blocks[std::size_t(rank_)];
        std::vector<int> sendCounts(static_cast<std::size_t>(size_)), sendOffsets(static_cast<std::size_t>(size_));
        std::vector<int> receiveCounts(static_cast<std::size_t>(size_)), receiveOffsets(static_cast<std::size_t>(size_));
        // Send counts are the overlap of this rank's held range with rank k's wish, offset from
        // held.first. Receive counts are rank k's held range against this rank's wish, offset from
        // wanted.first. Example: held {100,50} and a wish {120,60} send 30 rows from offset 20.
        for (int k = 0; k < size_; ++k) {
            const int wishFirst = wishes[std::size_t(2 * k)];
            const int wishEnd = wishFirst + wishes[std::size_t(2 * k + 1)];
            const int first = std::max(held.first, wishFirst);
            const int end = std::min(held.first + held.rows, wishEnd);
            sendCounts[std::size_t(k)] = std::max(0, end - first);
            sendOffsets[std::size_t(k)] = std::max(0, first - held.first);
            const RowBlock& other = blocks[std::size_t(k)];
            const int from = std::max(other.first, wanted.first);
            const int to = std::min(other.first + other.rows, wanted.first + std::max(wanted.rows, 0));
            receiveCounts[std::size_t(k)] = std::max(0, to - from);
            receiveOffsets[std::size_t(k)] = std::max(0, from - wanted.first);
        }
        MPI_Datatype row;
        // A contiguous type of one row lets the counts and offsets above stay in rows; it is made
        // and freed on each call.
        MPI_Type_contiguous(int(rowBytes), MPI_BYTE, &row);
        MPI_Type_commit(&row);
        MPI_Alltoallv(rows, sendCounts.data(), sendOffsets.data(), row, out, receiveCounts.data(),
                      receiveOffsets.data(), row, MPI_COMM_WORLD);
        MPI_Type_free(&row);
    }

private:
    static constexpr int tagRows = 11;
    int rank_ = 0;
    int size_ = 1;
    MPI_Op combineOp_;
    // The datatype of the values of a combine of sums and minima, made on
    // first use and kept.
    MPI_Datatype typeOf(int sums, int minima) const
    {
        const auto shape = std::make_pair(sums, minima);
        const auto known = types_.find(shape);
        if (known != types_.end()) return known->second;
        MPI_Datatype type;
        MPI_Type_contiguous(sums + minima, MPI_INT64_T, &type);
        MPI_Type_commit(&type);
        // The count of sums is stored as the attribute's pointer value itself, not through memory,
        // and sumsThenMinima casts it back.
        MPI_Type_set_attr(type, sumsKey, reinterpret_cast<void*>(std::intptr_t(sums)));
        types_.emplace(shape, type);
        return type;
    }
    // Keyed by (sums, minima); mutable because combine is const.
    mutable std::map<std::pair<int, int>, MPI_Datatype> types_;
    mutable std::int64_t reductions_ = 0;
    mutable double reductionSeconds_ = 0.0;
};

} // namespace

std::unique_ptr<Ranks> worldRanks()
{
    if (!mpiStarted()) return nullptr;
    return std::make_unique<WorldRanks>();
}

bool mpiBuilt() { return true; }

// True only between MPI_Init and MPI_Finalize, whoever called them.
bool mpiStarted()
{
    int started = 0;
    int finished = 0;
    MPI_Initialized(&started);
    MPI_Finalized(&finished);
    return started && !finished;
}

bool startMpi(int& argc, char**& argv, bool always)
{
    // An MPI that is already running is reported as started but leaves startedHere false, so
    // finishMpi will not finalise it.
    if (mpiStarted()) return true;
    if (!always && !startedByLauncher()) return false;
    int provided = 0;
    // MPI_THREAD_FUNNELED lets only the thread that started MPI make MPI calls, so the collectives
    // of WorldRanks belong on that thread.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    startedHere = true;
    return true;
}

void finishMpi()
{
    if (startedHere && mpiStarted()) MPI_Finalize();
    startedHere = false;
}

void abortWorld(int status)
{
    // With one rank this returns without ending anything, so the caller must stop the process
    // itself.
    if (mpiStarted() && worldSize() > 1) MPI_Abort(MPI_COMM_WORLD, status);
}

int worldRank()
{
    int rank = 0;
    if (mpiStarted()) MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int worldSize()
{
    int size = 1;
    if (mpiStarted()) MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

#else

std::unique_ptr<Ranks> worldRanks() { return nullptr; }
bool mpiBuilt() { return false; }
bool mpiStarted() { return false; }
bool startMpi(int&, char**&, bool) { return false; }
void finishMpi() {}
void abortWorld(int) {}
int worldRank() { return 0; }
int worldSize() { return 1; }

#endif

} // namespace orvane
