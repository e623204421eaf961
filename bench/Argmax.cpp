#include "bench/Argmax.h"

// Only the instruction set of the build machine: no dispatch.
#define HWY_COMPILE_ONLY_STATIC 1
#include <hwy/highway.h>

#include <algorithm>

namespace orvane::bench {

namespace hn = hwy::HWY_NAMESPACE;

// Four vectors of cells at a time, each with its best value and index in
// registers while the grids are compared with it in turn. Only a strictly
// greater value replaces the best, so a tie keeps the lower index. The
// cells left over at the end take the same rule one by one.
void argmaxCells(const float* const* grids, int count, long first, long end, int* out)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const long lanes = long(hn::Lanes(df));
    long cell = first;
    for (; cell + 4 * lanes <= end; cell += 4 * lanes) {
        auto best0 = hn::LoadU(df, grids[0] + cell);
        auto best1 = hn::LoadU(df, grids[0] + cell + lanes);
        auto best2 = hn::LoadU(df, grids[0] + cell + 2 * lanes);
        auto best3 = hn::LoadU(df, grids[0] + cell + 3 * lanes);
        auto index0 = hn::Zero(di);
        auto index1 = index0;
        auto index2 = index0;
        auto index3 = index0;
        for (int k = 1; k < count; ++k) {
            const float* grid = grids[k] + cell;
            const auto kk = hn::Set(di, k);
            const auto v0 = hn::LoadU(df, grid);
            const auto v1 = hn::LoadU(df, grid + lanes);
            const auto v2 = hn::LoadU(df, grid + 2 * lanes);
            const auto v3 = hn::LoadU(df, grid + 3 * lanes);
            const auto greater0 = hn::Gt(v0, best0);
            const auto greater1 = hn::Gt(v1, best1);
            const auto greater2 = hn::Gt(v2, best2);
            const auto greater3 = hn::Gt(v3, best3);
            best0 = hn::IfThenElse(greater0, v0, best0);
            best1 = hn::IfThenElse(greater1, v1, best1);
            best2 = hn::IfThenElse(greater2, v2, best2);
            best3 = hn::IfThenElse(greater3, v3, best3);
            index0 = hn::IfThenElse(hn::RebindMask(di, greater0), kk, index0);
            index1 = hn::IfThenElse(hn::RebindMask(di, greater1), kk, index1);
            index2 = hn::IfThenElse(hn::RebindMask(di, greater2), kk, index2);
            index3 = hn::IfThenElse(hn::RebindMask(di, greater3), kk, index3);
        }
        hn::StoreU(index0, di, out + cell);
        hn::StoreU(index1, di, out + cell + lanes);
        hn::StoreU(index2, di, out + cell + 2 * lanes);
        hn::StoreU(index3, di, out + cell + 3 * lanes);
    }
    for (; cell < end; ++cell) {
        int best = 0;
        for (int k = 1; k < count; ++k)
            if (grids[k][cell] > grids[best][cell]) best = k;
        out[cell] = best;
    }
}

} // namespace orvane::bench
