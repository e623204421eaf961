#include "engine/PassKernel.h"

#include "engine/Allocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Forces the pass onto one instruction set for the life of the object.
class ForcedInstructionSet {
public:
    explicit ForcedInstructionSet(std::int64_t id) { forcePassInstructionSet(id); }
    ~ForcedInstructionSet() { forcePassInstructionSet(0); }
    ForcedInstructionSet(const ForcedInstructionSet&) = delete;
    ForcedInstructionSet& operator=(const ForcedInstructionSet&) = delete;
};

// A range of cells with their grids, drawn so that scores tie often.
struct KernelCase {
    int types = 0;
    std::vector<std::vector<float>> suitability; // per type, per cell of the grid
    float variable[maxLandUseTypes] = {};
    float bonus[maxLandUseTypes] = {};
    std::vector<std::uint32_t> codes;
    long first = 0;
    long end = 0;
};

// What the pass gives: newLandUse over the whole grid, the counts and the
// cell it stopped at.
struct KernelResult {
    std::vector<int> newLandUse;
    std::vector<std::int64_t> typeCount;
    long stuck = -1;
};

constexpr int untouched = 77; // what a cell the pass does not write keeps

// The rule cell by cell: a reference written apart from the engine.
KernelResult scoreOneCellAtATime(const KernelCase& c)
{
    KernelResult r;
    r.newLandUse.assign(c.codes.size(), untouched);
    r.typeCount.assign(maxLandUseTypes, 0);
    for (long i = c.first; i < c.end; ++i) {
        const std::uint32_t code = c.codes[std::size_t(i)];
        const std::uint32_t kind = code >> kindShift & 3u;
        if (kind == constant) continue;
        const int current = int(code >> currentShift & 15u);
        float best = forbiddenScore;
        int type = -1;
        for (int k = 0; k < c.types; ++k) {
            if (((code >> k) & 1u) == 0) continue;
            float score = c.suitability[std::size_t(k)][std::size_t(i)] + c.variable[k];
            if (k == current) score = score + c.bonus[k];
            if (score > best) {
                best = score;
                type = k;
            }
        }
        if (type < 0) {
            r.stuck = i;
            return r;
        }
        if (kind == compete) {
            r.newLandUse[std::size_t(i)] = type;
            ++r.typeCount[std::size_t(type)];
        }
    }
    return r;
}

KernelResult scoreWithPass(const KernelCase& c)
{
    KernelResult r;
    r.newLandUse.assign(c.codes.size(), untouched);
    r.typeCount.assign(maxLandUseTypes, 0);
    PassConstants constants;
    constants.count = c.types;
    for (int k = 0; k < c.types; ++k) {
        constants.suitability[k] = c.suitability[std::size_t(k)].data();
        constants.variable[k] = c.variable[k];
        constants.bonus[k] = c.bonus[k];
    }
    r.stuck = scorePassCells(constants, c.codes.data(), c.first, c.end, r.newLandUse.data(), r.typeCount.data());
    return r;
}

// Scores drawn from a few values, so that ties, signed zeros, scores at the
// forbidden score and not-a-number all occur, and the sums of some round.
KernelCase drawCase(unsigned seed)
{
    std::mt19937 random(seed);
    const auto draw = [&](int n) { return int(random() % unsigned(n)); };
    const float values[] = {0.25f, 0.5f, 0.0f, -0.0f, 1.0f, 0.1f, 0.2f, 0.3f, -3.0f, -2.9999998f,
                            1e-8f, 3e38f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    const float variables[] = {0.0f, 0.0f, 0.1f, -0.1f, 0.2f, 1e-8f, -3e38f};
    const float bonuses[] = {0.0f, 0.0f, 0.5f, 0.1f, 0.3f};
    KernelCase c;
    c.types = 1 + draw(maxLandUseTypes);
    const long cells = 1 + draw(900);
    c.first = draw(int(cells));
    c.end = c.first + draw(int(cells - c.first) + 1);
    c.suitability.assign(std::size_t(c.types), std::vector<float>(std::size_t(cells)));
    // Some cases draw from all floats of [0, 1) instead.
    const bool smooth = draw(4) == 0;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto& grid : c.suitability)
        for (float& v : grid) v = smooth ? unit(random) : values[draw(int(std::size(values)))];
    for (int k = 0; k < c.types; ++k) {
        c.variable[k] = variables[draw(int(std::size(variables)))];
        c.bonus[k] = bonuses[draw(int(std::size(bonuses)))];
    }
    // Runs of constant cells a chunk long occur, and cells without an open
    // type now and then.
    const int closedOneIn = 2 + draw(3000);
    c.codes.resize(std::size_t(cells));
    long i = 0;
    while (i < cells) {
        const long run = draw(5) == 0 ? 300 : 1;
        const bool constantRun = run > 1 || draw(5) == 0;
        for (long j = 0; j < run && i < cells; ++j, ++i) {
            const CellKind kind = constantRun ? constant : draw(4) == 0 ? checkOnly : compete;
            std::uint32_t open = std::uint32_t(random()) & ((1u << c.types) - 1);
            if (draw(closedOneIn) == 0) open = 0;
            c.codes[std::size_t(i)] = cellCode(kind, draw(c.types), kind == constant ? 0 : open, 0);
        }
    }
    return c;
}

void expectSame(const KernelResult& got, const KernelResult& want, const std::string& where)
{
    ASSERT_EQ(got.stuck, want.stuck) << where;
    for (std::size_t i = 0; i < want.newLandUse.size(); ++i)
        ASSERT_EQ(got.newLandUse[i], want.newLandUse[i]) << where << ", cell " << i;
    // The counts matter only when the pass did not stop.
    if (want.stuck >= 0) return;
    for (std::size_t k = 0; k < want.typeCount.size(); ++k)
        ASSERT_EQ(got.typeCount[k], want.typeCount[k]) << where << ", type " << k;
}

TEST(PassKernel, BuiltForTheBaseInstructionSetAndPicksTheWidest)
{
    const std::vector<InstructionSet> sets = passInstructionSets();
    ASSERT_FALSE(sets.empty());
    // The last is Highway's plain C++ without vector instructions, which
    // runs everywhere.
    const std::string last = sets.back().name;
    EXPECT_TRUE(last == "SCALAR" || last == "EMU128") << last;
    EXPECT_EQ(passInstructionSet().id, sets.front().id) << passInstructionSet().name;
}

// Every instruction set this processor runs, forced one at a time, gives the
// result of the rule cell by cell on drawn ranges: the same type at every
// cell, the same ties, the same counts and the same stopping cell.
TEST(PassKernel, EveryInstructionSetGivesTheRuleCellByCell)
{
    int stuckCases = 0;
    int tiedCells = 0;
    std::vector<KernelCase> cases;
    std::vector<KernelResult> expected;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        cases.push_back(drawCase(seed));
        expected.push_back(scoreOneCellAtATime(cases.back()));
        stuckCases += expected.back().stuck >= 0;
        const KernelCase& c = cases.back();
        for (long i = c.first; i < c.end; ++i)
            for (int k = 1; k < c.types; ++k)
                tiedCells += c.suitability[std::size_t(k)][std::size_t(i)] == c.suitability[0][std::size_t(i)] &&
                             c.variable[k] == c.variable[0];
    }
    // The drawn cases reach the rare outcomes.
    EXPECT_GT(stuckCases, 20);
    EXPECT_LT(stuckCases, 300);
    EXPECT_GT(tiedCells, 1000);
    for (const InstructionSet& set : passInstructionSets()) {
        const ForcedInstructionSet forced(set.id);
        ASSERT_EQ(passInstructionSet().id, set.id) << set.name;
        for (std::size_t i = 0; i < cases.size(); ++i)
            expectSame(scoreWithPass(cases[i]), expected[i], std::string(set.name) + ", seed " + std::to_string(i + 1));
    }
    EXPECT_EQ(passInstructionSet().id, passInstructionSets().front().id);
}

// A tie between two open types keeps the lower one, and the bonus of the
// current type is added after the iteration variable.
TEST(PassKernel, TiesKeepTheLowerTypeAndTheBonusComesLast)
{
    struct Case {
        const char* name;
        float suitability0, suitability1, variable0, variable1, bonus1;
        int current;
        int expected;
    };
    // In float, (0.1 + 0.1) + 3 is 3.2 and 0.1 + (0.1 + 3) is 3.1999998.
    const Case table[] = {
        {"equal scores", 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0, 0},
        {"equal after the variable", 0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 0, 0},
        {"the bonus is added after the variable", 0.1f + (0.1f + 3.0f), 0.1f, 0.0f, 0.1f, 3.0f, 1, 1},
        {"equal after the bonus", (0.1f + 0.1f) + 3.0f, 0.1f, 0.0f, 0.1f, 3.0f, 1, 0},
        {"bonus makes the current type win", 0.5f, 0.4f, 0.0f, 0.0f, 0.2f, 1, 1},
        {"negative zero ties with zero", 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 1, 0},
        {"not-a-number never wins", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, 0.0f, 0, 1},
    };
    for (const InstructionSet& set : passInstructionSets()) {
        const ForcedInstructionSet forced(set.id);
        for (const Case& t : table) {
            // Enough cells for whole vectors and cells left over.
            constexpr long cells = 70;
            KernelCase c;
            c.types = 2;
            c.suitability = {std::vector<float>(cells, t.suitability0), std::vector<float>(cells, t.suitability1)};
            c.variable[0] = t.variable0;
            c.variable[1] = t.variable1;
            c.bonus[1] = t.bonus1;
            c.codes.assign(cells, cellCode(compete, t.current, 3u, 0));
            c.end = cells;
            const KernelResult got = scoreWithPass(c);
            EXPECT_EQ(got.stuck, -1) << set.name << ": " << t.name;
            for (long i = 0; i < cells; ++i)
                ASSERT_EQ(got.newLandUse[std::size_t(i)], t.expected) << set.name << ": " << t.name << ", cell " << i;
            EXPECT_EQ(got.typeCount[std::size_t(t.expected)], cells) << set.name << ": " << t.name;
        }
    }
}

} // namespace
} // namespace orvane
