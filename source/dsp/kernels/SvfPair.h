#pragma once

#include "dsp/kernels/Lanes.h"
#include "dsp/kernels/RoundedTrig.h"
#include "dsp/kernels/StateContract.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <tuple>

namespace skarnel::dsp
{
// The topology-preserving-transform state-variable low-pass, for two channels at once in
// two lanes. Coefficients and every step are computed as the
// framework's dsp::StateVariableTPTFilter<float> computes them, in the same order and
// precision, so each lane's output is bit for bit that filter's low-pass output. The one
// exception is the prewarping tan: the correctly rounded one of RoundedTrig.h, rounded
// once to float, where the framework rounds the C library's double tan to float (which
// differs by platform, and is a second rounding). At the common rates the two agree on
// every float cutoff but four, where glibc's double tan is exactly a float midpoint and
// the cast rounds it away from the nearer float (tests/dsp/RoundedMathProofs.cpp counts it).
class SvfPair
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept { s1 = s2 = lanes::Float4 (0.0f); }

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
        const auto x = lanes::stereo (left, right);
        const auto highPass = h * ((x - s1 * gPlusR2) - s2);
        const auto bandPass = highPass * g + s1;
        s1 = highPass * g + bandPass;
        const auto lowPass = bandPass * g + s2;
        s2 = bandPass * g + lowPass;
        left = lanes::laneOf<0> (lowPass);
        right = lanes::laneOf<1> (lowPass);
    }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.s1, self.s2);
    }

    void update() noexcept
    {
        const auto gain = roundedmath::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        const auto damping = static_cast<float> (1.0 / resonance);
        const auto scale = static_cast<float> (1.0 / (1.0 + damping * gain + gain * gain));
        g = lanes::Float4 (gain);
        h = lanes::Float4 (scale);
        gPlusR2 = lanes::Float4 (gain + damping); // the filter forms this sum for every sample
    }

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.70710678f;
    lanes::Float4 g = lanes::Float4 (0.0f), h = lanes::Float4 (0.0f), gPlusR2 = lanes::Float4 (0.0f); // g, h and g + R2 of the filter's equations
    lanes::Float4 s1 = lanes::Float4 (0.0f), s2 = lanes::Float4 (0.0f);
};
} // namespace skarnel::dsp
