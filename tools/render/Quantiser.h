#pragma once

#include <cmath>
#include <cstdint>

namespace skarnel::render
{
// Turns float samples into the integers of a 16- or 24-bit file, left-aligned in 32 bits
// as libsndfile takes them (it keeps the upper bits): each sample is rounded to the nearest
// step of the file's own depth, ties to even, so the error has no offset. With dither, TPDF
// noise (the sum of two uniform variates of one step each) is added before rounding to
// every sample that does not already lie on a step; samples that do (a bypassed integer
// input, digital silence) pass unchanged. Beyond full scale a sample is held at the extreme
// step. The noise comes from a fixed seed, so rendering one input twice gives the same file.
class Quantiser
{
public:
    Quantiser (int bits, bool dither) noexcept
        : steps (std::ldexp (1.0, bits - 1)), alignment (std::ldexp (1.0, 32 - bits)), withDither (dither)
    {
    }

    std::int32_t operator() (float sample) noexcept
    {
        auto scaled = (double) sample * steps;
        if (withDither && scaled != std::nearbyint (scaled))
            scaled += uniform() + uniform() - 1.0;
        const auto step = std::fmin (std::fmax (std::nearbyint (scaled), -steps), steps - 1.0);
        return (std::int32_t) (step * alignment);
    }

private:
    // xorshift64*: ample for dither, and the same sequence on every machine.
    double uniform() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    double steps, alignment;
    bool withDither;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};
} // namespace skarnel::render
