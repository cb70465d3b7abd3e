#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

// Single-precision e^x and 10^x, correctly rounded: for every float argument each returns
// the float nearest to the exact value. The C libraries the plug-in ships with (glibc on
// x86-64 and arm64, msvcrt with MinGW's own powf and expf on Windows) round these a unit
// apart on a few arguments in every hundred thousand, so the compressor's gains and time
// constants differed by platform; these give the same bits everywhere.
//
// How: both reduce to e^r with |r| <= ln2/64 in double precision.
//   x = n ln2/32 + r      (e^x)       or   x = n log10(2)/32 + r'  (10^x, r = r' ln10)
// with n the nearest integer, split as n = 32k + j; then the value is
//   2^k * T_j * e^r,   T_j = 2^(j/32) from a table,   e^r = 1 + p(r)
// and p the Taylor series of e^r - 1 to r^6 (the next term is below 2^-58). The reduction
// subtracts n * step in two parts; the high part has so few bits that n * stepHigh and
// x - n * stepHigh are exact for every float x the functions take. The relative error of
// the double result is below 2^-50, far inside the 2^-25 that rounding to float leaves: the
// float is the correctly rounded one unless the exact value lies within 2^-50 of the
// midpoint between two floats, and tests/dsp/RoundedMathProofs.cpp compares every float
// argument the processing can give with an independent reference, so no such argument
// remains there.
//
// Only + - * and exact bit operations in double precision: no long double (its width
// differs by platform), and the build keeps floating-point contraction off
// (-ffp-contract=off) so that no fused multiply-add changes a rounding on some CPUs.
namespace skarnel::dsp::roundedmath
{
namespace expdetail
{
// clang-format off
    // 2^(j/32) for j = 0..31, each the double nearest the exact value.
    inline constexpr std::array<double, 32> powerOfTwo {
        0x1p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
        0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
        0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
        0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
        0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
        0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f09p+0, 0x1.a5503b23e255dp+0,
        0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
        0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e454p+0
    };
// clang-format on

inline constexpr double stepsPerNat = 0x1.71547652b82fep+5;     // 32 / ln2
inline constexpr double natStepHigh = 0x1.62e42fep-6;           // ln2/32, first 29 bits
inline constexpr double natStepLow = 0x1.f473de6af278fp-35;     // ln2/32 - natStepHigh
inline constexpr double stepsPerDecade = 0x1.a934f0979a371p+6;  // 32 / log10(2)
inline constexpr double decadeStepHigh = 0x1.344135p-7;         // log10(2)/32, first 29 bits
inline constexpr double decadeStepLow = 0x1.3ef3fde623e25p-36;  // log10(2)/32 - decadeStepHigh
inline constexpr double ln10 = 0x1.26bb1bbb55516p+1;
// Adding this rounds a double of magnitude below 2^51 to an integer (to nearest, ties to even).
inline constexpr double roundingShifter = 0x1.8p52;

inline constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0, c6 = 1.0 / 720.0;

// Beyond these the float result is 0 (below half the smallest denormal) or infinite; the
// clamp keeps the exponent arithmetic inside the double range.
inline constexpr float lowestNat = -104.0f, highestNat = 89.0f;
inline constexpr float lowestDecade = -46.0f, highestDecade = 39.0f;

// 2^k T_j e^r for a step count n = 32k + j (an integer held in a double) and the reduced r.
inline double scaled (double steps, double r) noexcept
{
    const auto n = (std::int32_t) steps;
    const auto j = n & 31;
    const auto k = (n - j) / 32;
    const auto p = r * (1.0 + r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * c6)))));
    const auto t = powerOfTwo[(std::size_t) j];
    const auto exponentBits = (std::uint64_t) (k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &exponentBits, sizeof scale);
    return scale * (t + t * p);
}
} // namespace expdetail

// Arguments this small give exactly 1 after rounding (|e^x - 1| < 2^-25, |10^x - 1| < 2^-25).
inline constexpr float expRoundsToOneBelow = 0x1p-25f;
inline constexpr float exp10RoundsToOneBelow = 0x1p-27f;

// e^x in double precision (relative error below 2^-50) for a float x in [-104, 89].
inline double expWide (float x) noexcept
{
    using namespace expdetail;
    const auto v = (double) x;
    const auto steps = (v * stepsPerNat + roundingShifter) - roundingShifter;
    const auto r = (v - steps * natStepHigh) - steps * natStepLow;
    return scaled (steps, r);
}

// 10^x in double precision (relative error below 2^-50) for a float x in [-46, 39].
inline double exp10Wide (float x) noexcept
{
    using namespace expdetail;
    const auto v = (double) x;
    const auto steps = (v * stepsPerDecade + roundingShifter) - roundingShifter;
    const auto rDecades = (v - steps * decadeStepHigh) - steps * decadeStepLow;
    return scaled (steps, rDecades * ln10);
}

// e^x rounded to the nearest float.
inline float exp (float x) noexcept
{
    if (x > -expRoundsToOneBelow && x < expRoundsToOneBelow)
        return 1.0f;
    if (! (x >= expdetail::lowestNat)) // also NaN
        return x != x ? x : 0.0f;
    if (x > expdetail::highestNat)
        return std::numeric_limits<float>::infinity();
    return (float) expWide (x);
}

// 10^x rounded to the nearest float: the value of the C library's powf (10, x), with the
// same bits on every platform.
inline float exp10 (float x) noexcept
{
    if (x > -exp10RoundsToOneBelow && x < exp10RoundsToOneBelow)
        return 1.0f;
    if (! (x >= expdetail::lowestDecade))
        return x != x ? x : 0.0f;
    if (x > expdetail::highestDecade)
        return std::numeric_limits<float>::infinity();
    return (float) exp10Wide (x);
}
} // namespace skarnel::dsp::roundedmath
