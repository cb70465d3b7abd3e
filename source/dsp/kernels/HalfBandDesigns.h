#pragma once

#include <array>

namespace skarnel::dsp::halfband
{
// The all-pass coefficients of the oversampler's four half-band filters, as the framework's
// maximum-quality polyphase IIR filter designer (its FilterDesign class, the half-band
// all-pass method) makes them for the two stages up and down. They do not depend on the sample
// rate, so they are stored here rather than computed at prepare: computing them calls
// pow, tan, sqrt, log, sin and cos in double precision, whose last bits the C libraries of
// different platforms may round differently. Each value is the float the framework's design
// gives on x86-64 Linux (glibc 2.36), checked there by tests/dsp/DesignTableTests.cpp; every one
// lies millions of double units from a float midpoint, so any accurate libm gives the same.
//
// coefficients[i] is the framework's a_i: the even ones form the direct path, the odd ones
// (after its unit delay) the delayed path.
struct Design
{
    float transitionWidth, stopbandDb; // what the filter designer is given (width as a fraction of the stage's rate)
    int count;
    std::array<float, 8> coefficients;
};

// clang-format off
inline constexpr Design upFirst { 0.05f, -90.0f, 7,
    { 0x1.769aep-5f, 0x1.583e48p-3f, 0x1.547b2cp-2f, 0x1.024bf4p-1f, 0x1.538f38p-1f, 0x1.9b892ap-1f, 0x1.de225ap-1f } };
inline constexpr Design upSecond { 0.10f, -80.0f, 5,
    { 0x1.bc423p-5f, 0x1.98fc18p-3f, 0x1.985e3cp-2f, 0x1.3e0068p-1f, 0x1.b9d05ep-1f } };
inline constexpr Design downFirst { 0.06f, -75.0f, 6,
    { 0x1.bc2664p-5f, 0x1.930adp-3f, 0x1.88480cp-2f, 0x1.257222p-1f, 0x1.7f585ap-1f, 0x1.d41e4ep-1f } };
inline constexpr Design downSecond { 0.12f, -65.0f, 4,
    { 0x1.21db7ap-4f, 0x1.080aa4p-2f, 0x1.06bde6p-1f, 0x1.a2776cp-1f } };
// clang-format on

// How many all-pass sections each path has: the direct path takes the even coefficients,
// so it has the last one where the count is odd.
constexpr int directSections (const Design& design) noexcept { return (design.count + 1) / 2; }
constexpr int delayedSections (const Design& design) noexcept { return design.count / 2; }

// The framework's maximum-quality settings for stage n of a polyphase IIR oversampler: the
// first stage (nearest the host rate) has half the transition width (0.10 up, 0.12 down);
// each later stage asks for 10 dB less stopband attenuation (from -90 dB up, -75 dB down).
inline constexpr std::array<Design, 2> up { upFirst, upSecond };
inline constexpr std::array<Design, 2> down { downFirst, downSecond };
} // namespace skarnel::dsp::halfband
