#include "engine/Parallel.h"

namespace orvane {

int rowBlockCount(const RunThreads& threads, int numRows)
{
    const int count = threads.count();
    if (numRows < 1) return 0;
    // Small grids are not worth waking the workers for.
    if (numRows < 2 * count || numRows < 16) return 1;
    return count;
}

void parallelRows(const RunThreads& threads, int numRows, const std::function<void(int, int, int)>& body)
{
    const int blocks = rowBlockCount(threads, numRows);
    if (blocks == 0) return;
    if (blocks == 1) {
        body(0, numRows, 0);
        return;
    }
    // The job holds one pointer, so the std::function keeps it without
    // allocating.
    struct Split {
        int numRows;
        int blocks;
        const std::function<void(int, int, int)>* body;
    } split{numRows, blocks, &body};
    const Split* context = &split;
    threads.run(blocks, [context](int block) {
        const long long rows = context->numRows;
        const int first = int(rows * block / context->blocks);
        const int end = int(rows * (block + 1) / context->blocks);
        (*context->body)(first, end, block);
    });
}

} // namespace orvane
