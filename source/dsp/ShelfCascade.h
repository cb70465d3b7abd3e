#pragma once

#include <juce_dsp/juce_dsp.h>

// A low shelf followed by a high shelf on one or two channels: the four second-order
// sections run side by side in the four lanes of one SSE register, the high shelves one
// sample behind the low shelves. Each lane does the framework's IIR::Filter<float>
// processSample arithmetic in the same order,
//     out = b0 x + s0,   s0 = (b1 x - a1 out) + s1,   s1 = b2 x - a2 out,
// with no fused multiply-add, so the output is bit for bit that of two framework filters
// per channel called sample by sample (and nothing is snapped to zero, as there).
class ShelfCascade
{
public:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        // The framework's normalised coefficients, as its filter reads them.
        static Section from (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept;
    };

    void setSections (const Section& lowShelf, const Section& highShelf) noexcept;
    void reset() noexcept;

    // Filters 'n' samples of each channel into 'out' (which may be the input). With one
    // channel, pass the same pointers for both.
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

private:
    alignas (16) float b0[4] {}, b1[4] {}, b2[4] {}, a1[4] {}, a2[4] {};
    alignas (16) float s0[4] {}, s1[4] {};
};
