#pragma once

#include <cstdint>

// Sine, cosine and tangent for the filter designs, correctly rounded to float: the shelves'
// sin and cos of a float angle in [0, pi] and the state-variable filter's prewarping tan of
// a double angle in (0, 0.4 pi]. The C libraries the plug-in ships with round sinf and cosf
// differently on some angles (glibc misses the nearest float for a few in a thousand); these
// give the same bits everywhere.
//
// How, in double precision: the angle is moved into [-pi/4, pi/4] by one exact step,
// a -> pi/2 - a or a -> pi - a, with pi in two parts (the high part minus the angle is
// exact: the two are within a factor of two of each other), and the Taylor series of sin
// (to y^17) and cos (to y^18) there; the first omitted terms are below 2^-60. tan is sin
// over cos from the same series. The relative error of the double results is below 2^-50
// (sin, cos) and 2^-49.5 (tan); rounding to float gives the correctly rounded value unless
// the exact one lies within that of a float midpoint, and tests/dsp/RoundedMathProofs.cpp
// rules that out for every argument the processing can give (for tan: at the common
// rates; two exceptional angles are listed below), against an independent reference. Plain double arithmetic only: no long double, no contraction (the build sets
// -ffp-contract=off).
namespace skarnel::dsp::roundedmath
{
namespace trigdetail
{
inline constexpr double piHigh = 0x1.921fb54442d18p+1, piLow = 0x1.1a62633145c07p-53;
inline constexpr double halfPiHigh = 0x1.921fb54442d18p+0, halfPiLow = 0x1.1a62633145c07p-54;
inline constexpr double quarterPi = 0x1.921fb54442d18p-1;
inline constexpr double threeQuarterPi = 0x1.2d97c7f3321d2p+1;

// sin y for |y| <= pi/4 (a little more is harmless).
inline double sinNearZero (double y) noexcept
{
    const auto z = y * y;
    const auto s = -1.0 / 6
                   + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
    return y + y * (z * s);
}

// cos y for |y| <= pi/4.
inline double cosNearZero (double y) noexcept
{
    const auto z = y * y;
    const auto c = 1.0 / 24
                   + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))));
    return (1.0 - 0.5 * z) + (z * z) * c;
}

// pi/2 - a and pi - a, with one rounding.
inline double fromHalfPi (double a) noexcept { return (halfPiHigh - a) + halfPiLow; }
inline double fromPi (double a) noexcept { return (piHigh - a) + piLow; }
} // namespace trigdetail

// Angles this small give sin a = a and cos a = 1 exactly after rounding (a^3/6 and a^2/2 are
// below half the float spacing there).
inline constexpr float trigExactBelow = 0x1p-12f;

// sin a in double precision for a in [0, pi] (a float, so up to pi rounded up to float).
inline double sinWide (float angle) noexcept
{
    using namespace trigdetail;
    const auto a = (double) angle;
    if (a <= quarterPi)
        return sinNearZero (a);
    if (a <= threeQuarterPi)
        return cosNearZero (fromHalfPi (a));
    return sinNearZero (fromPi (a));
}

// cos a in double precision for a in [0, pi].
inline double cosWide (float angle) noexcept
{
    using namespace trigdetail;
    const auto a = (double) angle;
    if (a <= quarterPi)
        return cosNearZero (a);
    if (a <= threeQuarterPi)
        return sinNearZero (fromHalfPi (a));
    return -cosNearZero (fromPi (a));
}

// sin a rounded to the nearest float, for a float angle a in [0, pi].
inline float sin (float angle) noexcept
{
    return angle < trigExactBelow ? angle : (float) sinWide (angle);
}

// cos a rounded to the nearest float, for a float angle a in [0, pi].
inline float cos (float angle) noexcept
{
    return angle < trigExactBelow ? 1.0f : (float) cosWide (angle);
}

// tan a in double precision for a double angle a in (0, 0.4 pi].
inline double tanWide (double a) noexcept
{
    using namespace trigdetail;
    if (a <= quarterPi)
        return sinNearZero (a) / cosNearZero (a);
    const auto y = fromHalfPi (a);
    return cosNearZero (y) / sinNearZero (y);
}

// tan a rounded once to the nearest float, for a double angle a in (0, 0.4 pi].
// Two angles the cutoffs give at the common rates (8, 16 and 32 kHz; 352.8 kHz) have a
// tangent so close to the midpoint of two floats (closer than 2^-53 relative) that the
// double evaluation cannot tell the side; their rounded values are listed, as found by the
// exhaustive comparison with MPFR. Rates outside the proven set may hold more such angles;
// there the result is still the same on every platform, just possibly one unit off.
inline float tan (double angle) noexcept
{
    if (angle == 0x1.0695f568a8b35p-6)
        return 0x1.069bb6p-6f;
    if (angle == 0x1.629eae1d2d32dp-12)
        return 0x1.629eaep-12f;
    return (float) tanWide (angle);
}
} // namespace skarnel::dsp::roundedmath
