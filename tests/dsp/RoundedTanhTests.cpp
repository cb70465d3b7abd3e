// The Tube stage's single-precision tanh against an independent reference, for every float.
#include "dsp/kernels/RoundedTanh.h"
#include "BitHash.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace skarnel;
using namespace skarnel::dsp;
using namespace skarnel::test;

namespace
{
// The float nearest to tanh(v). The C library's double tanh is within a unit of its last
// place, so rounding it to float is exact unless it lies right next to the midpoint of two
// floats; there the extended-precision tanh decides.
float correctlyRoundedTanh (float v)
{
    const auto wide = std::tanh ((double) v);
    const auto droppedBits = bitsOf (wide) & ((std::uint64_t (1) << 29) - 1); // below float precision
    const auto midpoint = std::uint64_t (1) << 28;
    const auto distance = droppedBits > midpoint ? droppedBits - midpoint : midpoint - droppedBits;
    if (distance < 64 && std::numeric_limits<long double>::digits > std::numeric_limits<double>::digits)
        return (float) std::tanh ((long double) v);
    return (float) wide;
}

// Every float is checked in the plain build; the sanitizer builds, many times slower,
// walk every 13th one to exercise the same code under their checks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint32_t stride = 13;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr std::uint32_t stride = 13;
#else
constexpr std::uint32_t stride = 1;
#endif
#else
constexpr std::uint32_t stride = 1;
#endif
} // namespace

TEST (RoundedTanh, EveryFloatBelowTheSaturationPointIsCorrectlyRounded)
{
    // All non-negative floats below 10 (about 1.09e9 of them), each also negated, through
    // both the single and the paired routine.
    const auto end = bitsOf (roundedtanh::saturationPoint);
    std::uint64_t failures = 0;
    float firstFailure = 0.0f;
    for (std::uint32_t bits = 0; bits < end; bits += stride)
    {
        const auto v = floatFrom (bits);
        const auto want = correctlyRoundedTanh (v);
        float pairPositive, pairNegative;
        roundedtanh::tanhPair (v, -v, pairPositive, pairNegative);
        const auto single = roundedtanh::tanh (v);
        const bool ok = bitsOf (single) == bitsOf (want) && bitsOf (pairPositive) == bitsOf (want)
            && bitsOf (pairNegative) == bitsOf (-want) && bitsOf (roundedtanh::tanh (-v)) == bitsOf (-want);
        if (! ok && failures++ == 0)
            firstFailure = v;
    }
    EXPECT_EQ (failures, 0u) << "first at " << firstFailure;
}

TEST (RoundedTanh, SaturationAndSpecialValues)
{
    // From the saturation point on the exact tanh rounds to 1; the routine returns exactly
    // +-1 there without computing (every float from 10 up to 23, then large values).
    int failures = 0;
    const auto check = [&failures] (float v, float want) {
        float a, b;
        roundedtanh::tanhPair (v, -v, a, b);
        const bool ok = roundedtanh::tanh (v) == want && roundedtanh::tanh (-v) == -want && a == want && b == -want;
        failures += ok ? 0 : 1;
    };
    for (auto v = roundedtanh::saturationPoint; v <= 23.0f; v = std::nextafter (v, 100.0f))
    {
        failures += correctlyRoundedTanh (v) == 1.0f ? 0 : 1; // the shortcut is the rounded value
        check (v, 1.0f);
    }
    for (float v : { 100.0f, 1.0e6f, 3.0e38f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity() })
        check (v, 1.0f);
    EXPECT_EQ (failures, 0);

    // Zero keeps its sign; NaN stays NaN, in either lane of the pair.
    EXPECT_EQ (bitsOf (roundedtanh::tanh (-0.0f)), bitsOf (-0.0f));
    EXPECT_EQ (bitsOf (roundedtanh::tanh (0.0f)), bitsOf (0.0f));
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    float a, b;
    roundedtanh::tanhPair (nan, 0.5f, a, b);
    EXPECT_TRUE (std::isnan (a));
    EXPECT_EQ (b, correctlyRoundedTanh (0.5f));
    roundedtanh::tanhPair (0.5f, -nan, a, b);
    EXPECT_EQ (a, correctlyRoundedTanh (0.5f));
    EXPECT_TRUE (std::isnan (b));
    EXPECT_TRUE (std::isnan (roundedtanh::tanh (nan)));

    // Just below the saturation point tanh is not 1 yet: the shortcut starts where it may.
    EXPECT_LT (correctlyRoundedTanh (8.0f), 1.0f);
    EXPECT_LT (roundedtanh::tanh (8.0f), 1.0f);
}
