// The Tube stage's single-precision tanh where it answers without computing, on every
// platform; that it rounds every other float correctly is proven against MPFR in
// RoundedMathProofs.cpp.
#include "dsp/kernels/RoundedTanh.h"
#include "BitHash.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace skarnel;
using namespace skarnel::dsp;
using namespace skarnel::test;

TEST (RoundedTanh, SaturationAndSpecialValues)
{
    // From the saturation point on, both routines return exactly +-1 without computing
    // (every float from 10 up to 23, then large values): the rounded value there.
    int failures = 0;
    const auto check = [&failures] (float v, float want) {
        float a, b;
        roundedtanh::tanhPair (v, -v, a, b);
        const bool ok = roundedtanh::tanh (v) == want && roundedtanh::tanh (-v) == -want && a == want && b == -want;
        failures += ok ? 0 : 1;
    };
    for (auto v = roundedtanh::saturationPoint; v <= 23.0f; v = std::nextafter (v, 100.0f))
        check (v, 1.0f);
    for (float v : { 100.0f, 1.0e6f, 3.0e38f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity() })
        check (v, 1.0f);
    EXPECT_EQ (failures, 0);

    // Zero keeps its sign; NaN stays NaN, in either lane of the pair, and leaves the other
    // lane as the single routine gives it.
    EXPECT_EQ (bitsOf (roundedtanh::tanh (-0.0f)), bitsOf (-0.0f));
    EXPECT_EQ (bitsOf (roundedtanh::tanh (0.0f)), bitsOf (0.0f));
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    float a, b;
    roundedtanh::tanhPair (nan, 0.5f, a, b);
    EXPECT_TRUE (std::isnan (a));
    EXPECT_EQ (bitsOf (b), bitsOf (roundedtanh::tanh (0.5f)));
    roundedtanh::tanhPair (0.5f, -nan, a, b);
    EXPECT_EQ (bitsOf (a), bitsOf (roundedtanh::tanh (0.5f)));
    EXPECT_TRUE (std::isnan (b));
    EXPECT_TRUE (std::isnan (roundedtanh::tanh (nan)));

    // Below the saturation point the routine computes.
    EXPECT_LT (roundedtanh::tanh (8.0f), 1.0f);
}
