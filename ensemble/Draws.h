#pragma once

// The draws of a member: a stream of numbers of its own for each thing drawn
// (the seed, each varied key, each type's coefficients), from the plan's
// seed, the member's number and the name of the thing alone, so that they
// are the same whatever runs the member and whatever else the plan varies.
// SplitMix64 (Steele, Lea and Flood 2014) over a counter: every value
// depends only on the stream and its place in it.

#include <cmath>
#include <cstdint>
#include <string>

namespace orvane {

class Draws {
public:
    Draws(std::uint64_t planSeed, int member, const std::string& thing)
    {
        // FNV-1a of the thing's name.
        std::uint64_t name = 0xcbf29ce484222325ULL;
        for (unsigned char c : thing) name = (name ^ c) * 0x100000001b3ULL;
        state_ = mix(mix(planSeed) ^ mix(std::uint64_t(member) + 0x9e3779b97f4a7c15ULL * 3) ^ name);
    }

    std::uint64_t next()
    {
        state_ += 0x9e3779b97f4a7c15ULL;
        return mix(state_);
    }

    // Uniform in [0, 1), 53 bits.
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

    // Standard normal, by Box and Muller's transform of two uniforms (the
    // first taken in (0, 1]).
    double normal()
    {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_ = 0;
};

} // namespace orvane
