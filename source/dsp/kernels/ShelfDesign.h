#pragma once

#include "dsp/kernels/BiquadSection.h"
#include "dsp/kernels/RoundedTrig.h"

#include <algorithm>
#include <cmath>

// The shelving filters' coefficients (the usual audio-EQ-cookbook shelves), computed as the
// framework's IIR::Coefficients<float>::makeLowShelf / makeHighShelf compute them: the same
// float operations in the same order, then the same normalisation by a0. Only the sine and
// cosine differ: the correctly rounded ones of RoundedTrig.h instead of the C library's
// sinf/cosf, which round some angles differently by platform. At the angles the plug-in
// uses the library gives the nearest float too, so the coefficients are the framework's to
// the bit (tests/dsp/FilterTests.cpp compares them). sqrt is exact in IEEE arithmetic
// everywhere, so std::sqrt stays.
namespace skarnel::dsp::shelfdesign
{
namespace detail
{
struct ShelfTerms
{
    float A, aminus1, aplus1, coso, beta, aminus1TimesCoso;
};

inline ShelfTerms termsFor (double sampleRate, float cutoffHz, float q, float gainFactor) noexcept
{
    constexpr float pi = 3.14159265358979323846f;
    ShelfTerms t;
    t.A = std::max (0.0f, std::sqrt (gainFactor));
    t.aminus1 = t.A - 1;
    t.aplus1 = t.A + 1;
    const auto omega = (2 * pi * std::max (cutoffHz, 2.0f)) / static_cast<float> (sampleRate);
    t.coso = roundedmath::cos (omega);
    t.beta = roundedmath::sin (omega) * std::sqrt (t.A) / q;
    t.aminus1TimesCoso = t.aminus1 * t.coso;
    return t;
}

// b0 b1 b2 over a0, a1 a2 over a0, as the framework normalises them.
inline BiquadSection normalised (float b0, float b1, float b2, float a0, float a1, float a2) noexcept
{
    const auto a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { b0 * a0Inv, b1 * a0Inv, b2 * a0Inv, a1 * a0Inv, a2 * a0Inv };
}
} // namespace detail

// Low shelf at 'cutoffHz' (at most half the rate), slope 'q', linear gain 'gainFactor'.
inline BiquadSection lowShelf (double sampleRate, float cutoffHz, float q, float gainFactor) noexcept
{
    const auto [A, aminus1, aplus1, coso, beta, aminus1TimesCoso] = detail::termsFor (sampleRate, cutoffHz, q, gainFactor);
    return detail::normalised (A * (aplus1 - aminus1TimesCoso + beta),
                               A * 2 * (aminus1 - aplus1 * coso),
                               A * (aplus1 - aminus1TimesCoso - beta),
                               aplus1 + aminus1TimesCoso + beta,
                               -2 * (aminus1 + aplus1 * coso),
                               aplus1 + aminus1TimesCoso - beta);
}

// High shelf, the mirror image.
inline BiquadSection highShelf (double sampleRate, float cutoffHz, float q, float gainFactor) noexcept
{
    const auto [A, aminus1, aplus1, coso, beta, aminus1TimesCoso] = detail::termsFor (sampleRate, cutoffHz, q, gainFactor);
    return detail::normalised (A * (aplus1 + aminus1TimesCoso + beta),
                               A * -2 * (aminus1 + aplus1 * coso),
                               A * (aplus1 + aminus1TimesCoso - beta),
                               aplus1 - aminus1TimesCoso + beta,
                               2 * (aminus1 - aplus1 * coso),
                               aplus1 - aminus1TimesCoso - beta);
}
} // namespace skarnel::dsp::shelfdesign
