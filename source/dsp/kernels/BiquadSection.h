#pragma once

#include <juce_dsp/juce_dsp.h>

namespace skarnel::dsp
{
// The coefficients of one second-order IIR section, normalised (a0 = 1), as the
// framework's IIR::Filter<float> reads them.
struct BiquadSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    static BiquadSection from (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
    {
        jassert (coefficients.getFilterOrder() == 2);
        const auto* c = const_cast<juce::dsp::IIR::Coefficients<float>&> (coefficients).getRawCoefficients();
        return { c[0], c[1], c[2], c[3], c[4] };
    }
};
} // namespace skarnel::dsp
