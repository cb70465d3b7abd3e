#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Small helpers every processing stage shares, so that the rules they encode are written
// once: how a section fades between its input and its output, and what happens to a
// value that is not a finite number.
namespace skarnel::dsp
{
// Straight-line blend from 'from' (t = 0) towards 'to' (t = 1), for a float or for lanes.
template <typename T>
inline T lerp (T from, T to, T t) noexcept
{
    return from + (to - from) * t;
}

// Blend of a section's input and output by its switch fade. At rest the fade is exactly
// 0 or 1 and the result is exactly the input or the output, not an interpolation that
// could differ from them in the last bit.
inline float sectionCrossfade (float input, float output, float fade) noexcept
{
    if (fade == 1.0f)
        return output;
    if (fade == 0.0f)
        return input;
    return lerp (input, output, fade);
}

// Whether 'x' is +0.0 exactly (all bits clear).
inline bool isPositiveZero (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits == 0;
}

// Stores 'incoming' unless it is NaN or infinite. A non-finite control value (a broken
// automation point) would otherwise enter a ramp and stay there until the next prepare.
inline void keepIfFinite (float& stored, float incoming) noexcept
{
    if (std::isfinite (incoming))
        stored = incoming;
}
} // namespace skarnel::dsp
