#pragma once

#include "dsp/kernels/Lanes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

// Single-precision tanh, correctly rounded: for every float argument it returns the float
// nearest to the exact tanh. The C library's tanhf is accurate to a unit or two in the last
// place and differs between platforms; this one gives the same bits everywhere, and costs
// a fraction of it (the Tube stage calls it for every oversampled sample and channel).
//
// How: tanh|v| = e / (e + 2) with e = expm1(2|v|), evaluated in double precision.
// expm1 splits 2|v| = (32k + j) ln2/32 + r with |r| <= ln2/64, so that
//   e = 2^k (1 + T_j)(1 + p) - 1 = 2^k (T_j + p + T_j p) + (2^k - 1)
// with T_j = 2^(j/32) - 1 from a table and p = expm1(r) from its Taylor series to r^6.
// Keeping T_j and p as "minus one" quantities avoids the cancellation near zero. The
// relative error stays near 2^-50, far inside the 2^-25 that rounding to float leaves;
// a test compares every float below the saturation point with an independent reference.
//
// Build without floating-point contraction (-ffp-contract=off): a fused multiply-add
// rounds differently and would make the bits depend on the target CPU.
namespace skarnel::dsp::roundedtanh
{
// From here on the exact tanh is within 2^-28 of +-1, so the rounded result is exactly +-1.
inline constexpr float saturationPoint = 10.0f;

namespace detail
{
// clang-format off
    // 2^(j/32) - 1 for j = 0..31, each the double nearest the exact value.
    inline constexpr std::array<double, 32> powerOfTwoMinusOne {
        0x0p+0,                0x1.66c34c5615d0fp-6,  0x1.6ab0d9f3121ecp-5,  0x1.1301d0125b50ap-4,
        0x1.72b83c7d517aep-4,  0x1.d4873168b9aa8p-4,  0x1.1c3d373ab11c3p-3,  0x1.4f4efa8fef709p-3,
        0x1.837f0518db8a9p-3,  0x1.b8d39b9d54e55p-3,  0x1.ef5326091a112p-3,  0x1.13821818624b4p-2,
        0x1.2ff6b54d8a89cp-2,  0x1.4d0ad5a753e07p-2,  0x1.6ac1f752150a5p-2,  0x1.891fac0e95613p-2,
        0x1.a827999fcef32p-2,  0x1.c7dd7a3b17dcfp-2,  0x1.e8451cfac061bp-2,  0x1.04b1332999c25p-1,
        0x1.159ca845541b7p-1,  0x1.26e6f619b8bcap-1,  0x1.389230547e12p-1,   0x1.4aa07647c4ab9p-1,
        0x1.5d13f32b5a75bp-1,  0x1.6feede5f6bc8ep-1,  0x1.83337bb0aa538p-1,  0x1.96e41b9df20d2p-1,
        0x1.ab031b9f7490ep-1,  0x1.bf92e66f736bdp-1,  0x1.d495f454921b3p-1,  0x1.ea0ecb6dc8a81p-1
    };
// clang-format on

inline constexpr double stepsPerUnit = 0x1.71547652b82fep+5; // 32 / ln2
// ln2/32 in two parts; the high part has few enough bits that n * stepHigh is exact.
inline constexpr double stepHigh = 0x1.62e42feep-6;
inline constexpr double stepLow = 0x1.a39ef35793c76p-38;
// Adding this rounds a double below 2^51 to an integer held in the low mantissa bits.
inline constexpr double roundingShifter = 0x1.8p52;

inline constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0, c6 = 1.0 / 720.0;

inline std::uint64_t bitsOf (double d) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &d, sizeof b);
    return b;
}
inline double doubleFrom (std::uint64_t b) noexcept
{
    double d;
    std::memcpy (&d, &b, sizeof d);
    return d;
}

// tanh of a = |v| for 0 <= a < saturationPoint (and NaN in, NaN out). Every step is
// also a step of tanhLanes below, so both give the same bits.
inline double tanhOfMagnitude (double a) noexcept
{
    const auto x = a + a;
    const auto shifted = x * stepsPerUnit + roundingShifter;
    const auto n = bitsOf (shifted);
    const auto steps = shifted - roundingShifter;
    const auto r = (x - steps * stepHigh) - steps * stepLow;
    const auto p = r * (1.0 + r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * c6)))));
    const auto t = powerOfTwoMinusOne[(std::size_t) (n & 31u)];
    const auto scale = doubleFrom ((((n >> 5) & 0x7ffu) + 1023u) << 52);
    const auto e = scale * ((t + p) + t * p) + (scale - 1.0);
    return e / (e + 2.0);
}
} // namespace detail

inline float tanh (float v) noexcept
{
    const auto a = std::fabs (v);
    if (a >= saturationPoint)
        return std::copysign (1.0f, v);
    return std::copysign ((float) detail::tanhOfMagnitude ((double) a), v);
}

// tanh of every lane of 'v' (float arguments widened to double), rounded to float later
// by the caller: the steps of tanhOfMagnitude lane by lane, the sign put back, and +-1
// for the saturated lanes (and infinities). 'Doubles' is an xsimd batch of doubles of any
// width; every width gives the bits tanh() gives.
template <typename Doubles>
inline Doubles tanhLanes (const Doubles& v) noexcept
{
    using namespace detail;
    using Bits = xsimd::batch<std::uint64_t, typename Doubles::arch_type>;
    const Doubles signMask (-0.0);

    const auto a = xsimd::abs (v); // clears the sign bit
    const auto x = a + a;
    const auto shifted = x * Doubles (stepsPerUnit) + Doubles (roundingShifter);
    const auto n = xsimd::bitwise_cast<Bits> (shifted);
    const auto steps = shifted - Doubles (roundingShifter);
    const auto r = (x - steps * Doubles (stepHigh)) - steps * Doubles (stepLow);

    auto p = r * Doubles (c6) + Doubles (c5);
    p = r * p + Doubles (c4);
    p = r * p + Doubles (c3);
    p = r * p + Doubles (c2);
    p = r * p + Doubles (1.0);
    p = r * p;

    const auto t = lanes::gather (powerOfTwoMinusOne.data(), n & Bits (31u));
    const auto scale = xsimd::bitwise_cast<Doubles> ((((n >> 5) & Bits (0x7ffu)) + Bits (1023u)) << 52);
    const auto e = scale * ((t + p) + t * p) + (scale - Doubles (1.0));
    const auto magnitude = e / (e + Doubles (2.0));

    const auto sign = v & signMask;
    return xsimd::select (a >= Doubles ((double) saturationPoint), Doubles (1.0) | sign, magnitude | sign);
}

// Two arguments at once (the two channels of a stereo sample), bit-identical to two calls
// of tanh() above.
inline void tanhPair (float v0, float v1, float& out0, float& out1) noexcept
{
    const auto result = tanhLanes (lanes::twoLanes ((double) v0, (double) v1));
    out0 = (float) lanes::laneOf<0> (result);
    out1 = (float) lanes::laneOf<1> (result);
}
} // namespace skarnel::dsp::roundedtanh
