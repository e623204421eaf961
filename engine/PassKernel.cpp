// The allocation pass's scoring, compiled once for every instruction set of
// Highway's dynamic dispatch: this file includes itself once per target.
#include "engine/PassKernel.h"

#include "engine/Allocation.h"

#include <algorithm>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/PassKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Cells are taken in chunks of chunkCells: the types open nowhere in a
// chunk are not looked at there, and a chunk of constant cells is skipped.
constexpr long chunkCells = 256;

// One cell, every type in ascending order: the best open type, -1 for none.
inline int bestTypeOf(const PassConstants& t, std::uint32_t code, long cell)
{
    const int current = currentOf(code);
    float best = forbiddenScore;
    int type = -1;
    for (int k = 0; k < t.count; ++k) {
        if ((code & 1u << k) == 0) continue;
        const float score = (t.suitability[k][cell] + t.variable[k]) + (k == current ? t.bonus[k] : 0.0f);
        if (score > best) {
            best = score;
            type = k;
        }
    }
    return type;
}

// The cells of a chunk from `j` on, one at a time; the chunk's cell that
// stops the pass, or -1.
inline long scoreOneByOne(const PassConstants& t, const std::uint32_t* code, long chunk, long j, long n,
                          int* newLandUse, std::int64_t* typeCount)
{
    for (; j < n; ++j) {
        const std::uint32_t kind = kindOf(code[j]);
        if (kind == constant) continue;
        const int type = bestTypeOf(t, code[j], chunk + j);
        if (type < 0) return chunk + j;
        if (kind == compete) {
            newLandUse[chunk + j] = type;
            ++typeCount[type];
        }
    }
    return -1;
}

long ScorePassCells(const PassConstants& t, const std::uint32_t* codes, long first, long end, int* newLandUse,
                    std::int64_t* typeCount)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::RebindToUnsigned<decltype(df)> du;
    using VF = hn::Vec<decltype(df)>;
    using VI = hn::Vec<decltype(di)>;
    using VU = hn::Vec<decltype(du)>;
    const long lanes = long(hn::Lanes(df));
    // Two vectors of cells at a time, so that the comparisons of one wait
    // less on those of the other.
    const long groupCells = 2 * lanes;

    const VU kindMask = hn::Set(du, 3u << kindShift);
    const VU competeKind = hn::Set(du, std::uint32_t(compete) << kindShift);
    const VU currentMask = hn::Set(du, 15u << currentShift);
    const VU noBits = hn::Zero(du);
    const VI noType = hn::Set(di, -1);
    const VF forbidden = hn::Set(df, forbiddenScore);

    for (long chunk = first; chunk < end; chunk += chunkCells) {
        const long n = std::min(chunkCells, end - chunk);
        const std::uint32_t* code = codes + chunk;
        std::uint32_t any = 0;
        for (long j = 0; j < n; ++j) any |= code[j];
        if (kindOf(any) == constant) continue; // nothing but constant cells

        // The types open somewhere in the chunk, in ascending order.
        int openTypes[maxLandUseTypes];
        int openCount = 0;
        for (int k = 0; k < t.count; ++k)
            if (any & 1u << k) openTypes[openCount++] = k;

        long j = 0;
        for (; j + groupCells <= n; j += groupCells) {
            const VU c0 = hn::LoadU(du, code + j);
            const VU c1 = hn::LoadU(du, code + j + lanes);
            const VU current0 = hn::And(c0, currentMask);
            const VU current1 = hn::And(c1, currentMask);
            VF best0 = forbidden;
            VF best1 = forbidden;
            VI type0 = noType;
            VI type1 = noType;
            for (int i = 0; i < openCount; ++i) {
                const int k = openTypes[i];
                const float* suitability = t.suitability[k] + chunk + j;
                const VF variable = hn::Set(df, t.variable[k]);
                const VF bonus = hn::Set(df, t.bonus[k]);
                const VU currentK = hn::Set(du, std::uint32_t(k) << currentShift);
                const VU openBit = hn::Set(du, 1u << k);
                const VI typeK = hn::Set(di, k);
                // (suitability + variable) + bonus; adding 0 to a type that
                // is not the current one changes no comparison.
                const VF s0 = hn::Add(hn::Add(hn::LoadU(df, suitability), variable),
                                      hn::IfThenElseZero(hn::RebindMask(df, hn::Eq(current0, currentK)), bonus));
                const VF s1 = hn::Add(hn::Add(hn::LoadU(df, suitability + lanes), variable),
                                      hn::IfThenElseZero(hn::RebindMask(df, hn::Eq(current1, currentK)), bonus));
                // Only an open type with a strictly greater score wins, so a
                // tie keeps the lower type; the best score starts at the
                // forbidden score and never falls below it.
                const auto better0 = hn::And(hn::RebindMask(df, hn::TestBit(c0, openBit)), hn::Gt(s0, best0));
                const auto better1 = hn::And(hn::RebindMask(df, hn::TestBit(c1, openBit)), hn::Gt(s1, best1));
                best0 = hn::IfThenElse(better0, s0, best0);
                best1 = hn::IfThenElse(better1, s1, best1);
                type0 = hn::IfThenElse(hn::RebindMask(di, better0), typeK, type0);
                type1 = hn::IfThenElse(hn::RebindMask(di, better1), typeK, type1);
            }
            // An allocated cell without an open type stops the pass: the
            // group is then taken again one cell at a time.
            const VU kind0 = hn::And(c0, kindMask);
            const VU kind1 = hn::And(c1, kindMask);
            const auto stuck0 = hn::And(hn::RebindMask(di, hn::Ne(kind0, noBits)), hn::Lt(type0, hn::Zero(di)));
            const auto stuck1 = hn::And(hn::RebindMask(di, hn::Ne(kind1, noBits)), hn::Lt(type1, hn::Zero(di)));
            if (!hn::AllFalse(di, hn::Or(stuck0, stuck1))) break;
            const auto compete0 = hn::RebindMask(di, hn::Eq(kind0, competeKind));
            const auto compete1 = hn::RebindMask(di, hn::Eq(kind1, competeKind));
            hn::BlendedStore(type0, compete0, di, newLandUse + chunk + j);
            hn::BlendedStore(type1, compete1, di, newLandUse + chunk + j + lanes);
            for (int i = 0; i < openCount; ++i) {
                const int k = openTypes[i];
                const VI typeK = hn::Set(di, k);
                typeCount[k] += std::int64_t(hn::CountTrue(di, hn::And(compete0, hn::Eq(type0, typeK))) +
                                             hn::CountTrue(di, hn::And(compete1, hn::Eq(type1, typeK))));
            }
        }
        const long stuck = scoreOneByOne(t, code, chunk, j, n, newLandUse, typeCount);
        if (stuck >= 0) return stuck;
    }
    return -1;
}

const char* TargetNameHere() { return hwy::TargetName(HWY_TARGET); }

} // namespace HWY_NAMESPACE
} // namespace orvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvane {

HWY_EXPORT(ScorePassCells);
HWY_EXPORT(TargetNameHere);

long scorePassCells(const PassConstants& constants, const std::uint32_t* codes, long first, long end,
                    int* newLandUse, std::int64_t* typeCount)
{
    return HWY_DYNAMIC_DISPATCH(ScorePassCells)(constants, codes, first, end, newLandUse, typeCount);
}

InstructionSet passInstructionSet()
{
    const char* name = HWY_DYNAMIC_DISPATCH(TargetNameHere)();
    for (const InstructionSet& set : passInstructionSets())
        if (std::string_view(set.name) == name) return set;
    return {0, name};
}

std::vector<InstructionSet> passInstructionSets()
{
    std::vector<InstructionSet> sets;
    // Highway's targets as bits, the wider instruction sets in the lower
    // bits.
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) sets.push_back({target, hwy::TargetName(target)});
    return sets;
}

void forcePassInstructionSet(std::int64_t id) { hwy::SetSupportedTargetsForTest(id); }

} // namespace orvane
#endif
