#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define SKARNEL_TANH_SSE2 1
#endif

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
namespace roundedtanh
{
// From here on the exact tanh is within 2^-28 of +-1, so the rounded result is exactly +-1.
inline constexpr float saturationPoint = 10.0f;

namespace detail
{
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

    inline constexpr double stepsPerUnit = 0x1.71547652b82fep+5; // 32 / ln2
    // ln2/32 in two parts; the high part has few enough bits that n * stepHigh is exact.
    inline constexpr double stepHigh = 0x1.62e42feep-6;
    inline constexpr double stepLow = 0x1.a39ef35793c76p-38;
    // Adding this rounds a double below 2^51 to an integer held in the low mantissa bits.
    inline constexpr double roundingShifter = 0x1.8p52;

    inline constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0, c6 = 1.0 / 720.0;

    inline std::uint64_t bitsOf (double d) noexcept { std::uint64_t b; std::memcpy (&b, &d, sizeof b); return b; }
    inline double doubleFrom (std::uint64_t b) noexcept { double d; std::memcpy (&d, &b, sizeof d); return d; }

    // tanh of a = |v| for 0 <= a < saturationPoint (and NaN in, NaN out). Every step mirrors
    // a lane of the SSE2 version below, so both give the same bits.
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

// Two arguments at once (the two channels of a stereo sample), bit-identical to two calls
// of tanh() above.
inline void tanhPair (float v0, float v1, float& out0, float& out1) noexcept
{
#if SKARNEL_TANH_SSE2
    using namespace detail;
    const auto signMask = _mm_set1_pd (-0.0);
    const auto v = _mm_set_pd ((double) v1, (double) v0);
    const auto a = _mm_andnot_pd (signMask, v);
    const auto x = _mm_add_pd (a, a);
    const auto shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (stepsPerUnit)), _mm_set1_pd (roundingShifter));
    const auto n = _mm_castpd_si128 (shifted);
    const auto steps = _mm_sub_pd (shifted, _mm_set1_pd (roundingShifter));
    const auto r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (steps, _mm_set1_pd (stepHigh))),
                               _mm_mul_pd (steps, _mm_set1_pd (stepLow)));

    auto p = _mm_add_pd (_mm_mul_pd (r, _mm_set1_pd (c6)), _mm_set1_pd (c5));
    p = _mm_add_pd (_mm_mul_pd (r, p), _mm_set1_pd (c4));
    p = _mm_add_pd (_mm_mul_pd (r, p), _mm_set1_pd (c3));
    p = _mm_add_pd (_mm_mul_pd (r, p), _mm_set1_pd (c2));
    p = _mm_add_pd (_mm_mul_pd (r, p), _mm_set1_pd (1.0));
    p = _mm_mul_pd (r, p);

    const auto index0 = (std::size_t) (_mm_cvtsi128_si32 (n) & 31);
    const auto index1 = (std::size_t) (_mm_cvtsi128_si32 (_mm_unpackhi_epi64 (n, n)) & 31);
    const auto t = _mm_set_pd (powerOfTwoMinusOne[index1], powerOfTwoMinusOne[index0]);
    const auto exponent = _mm_add_epi64 (_mm_and_si128 (_mm_srli_epi64 (n, 5), _mm_set1_epi64x (0x7ff)),
                                         _mm_set1_epi64x (1023));
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (exponent, 52));
    const auto e = _mm_add_pd (_mm_mul_pd (scale, _mm_add_pd (_mm_add_pd (t, p), _mm_mul_pd (t, p))),
                               _mm_sub_pd (scale, _mm_set1_pd (1.0)));
    const auto magnitude = _mm_div_pd (e, _mm_add_pd (e, _mm_set1_pd (2.0)));

    // Back to float with the argument's sign; saturated lanes (and infinities) become +-1.
    const auto rounded = _mm_cvtpd_ps (_mm_or_pd (magnitude, _mm_and_pd (v, signMask)));
    const auto saturated = _mm_cmpge_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_set_ps (0.0f, 0.0f, v1, v0)),
                                         _mm_set1_ps (saturationPoint));
    const auto unit = _mm_or_ps (_mm_set1_ps (1.0f), _mm_and_ps (_mm_set_ps (0.0f, 0.0f, v1, v0), _mm_set1_ps (-0.0f)));
    const auto result = _mm_or_ps (_mm_and_ps (saturated, unit), _mm_andnot_ps (saturated, rounded));
    out0 = _mm_cvtss_f32 (result);
    out1 = _mm_cvtss_f32 (_mm_shuffle_ps (result, result, 1));
#else
    out0 = roundedtanh::tanh (v0);
    out1 = roundedtanh::tanh (v1);
#endif
}
} // namespace roundedtanh
