#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <emmintrin.h>

// The topology-preserving-transform state-variable low-pass, for two channels at once in
// two lanes of an SSE register. Coefficients and every step are computed as the
// framework's dsp::StateVariableTPTFilter<float> computes them, in the same order and
// precision, so each lane's output is bit for bit that filter's low-pass output.
class SvfPair
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept { s1 = s2 = _mm_setzero_ps(); }

    void setCutoffFrequency (float hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void setResonance (float q) noexcept
    {
        resonance = q;
        update();
    }

    // Filters one sample of each channel in place; with one channel, pass it as both.
    void process (float& left, float& right) noexcept
    {
        const auto x = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
        const auto highPass = _mm_mul_ps (h, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (s1, gPlusR2)), s2));
        const auto bandPass = _mm_add_ps (_mm_mul_ps (highPass, g), s1);
        s1 = _mm_add_ps (_mm_mul_ps (highPass, g), bandPass);
        const auto lowPass = _mm_add_ps (_mm_mul_ps (bandPass, g), s2);
        s2 = _mm_add_ps (_mm_mul_ps (bandPass, g), lowPass);
        left = _mm_cvtss_f32 (lowPass);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (lowPass, lowPass, _MM_SHUFFLE (1, 1, 1, 1)));
    }

private:
    void update() noexcept
    {
        const auto gain = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        const auto damping = static_cast<float> (1.0 / resonance);
        const auto scale = static_cast<float> (1.0 / (1.0 + damping * gain + gain * gain));
        g = _mm_set1_ps (gain);
        h = _mm_set1_ps (scale);
        gPlusR2 = _mm_set1_ps (gain + damping); // the filter forms this sum for every sample
    }

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.70710678f;
    __m128 g = _mm_setzero_ps(), h = _mm_setzero_ps(), gPlusR2 = _mm_setzero_ps(); // g, h and g + R2 of the filter's equations
    __m128 s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps();
};
