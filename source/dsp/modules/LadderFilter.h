#pragma once

#include "dsp/kernels/MultiplicativeRamp.h"
#include "dsp/kernels/SvfPair.h"
#include "dsp/modules/EffectSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <tuple>

namespace skarnel::dsp
{
struct LadderFilterParameters
{
    float cutoffHz = 20000.0f;
    float resonance = 0.0f;
    bool enabled = true;
};

// Resonant two-pole low-pass (one TPT state-variable filter per channel) with a
// sample-rate-tied cutoff clamp, octave-even cutoff ramps and a fade to the input
// when switched off or set wide open.
class LadderFilter : public EffectSection<LadderFilterParameters>
{
public:
    static constexpr float minCutoffHz = 20.0f;
    static constexpr float maxCutoffRatio = 0.4f;          // of the sample rate
    static constexpr float transparentCutoffHz = 18000.0f; // at or above this, with low resonance, the section fades out
    static constexpr float transparentResonance = 0.05f;
    static constexpr float baseQ = 0.7071f;
    static constexpr float resonanceQRange = 3.5f;
    static constexpr double cutoffRampSeconds = 0.015;
    static constexpr double resonanceRampSeconds = 0.01;

    void setParameters (const Parameters& newParameters) noexcept;
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;

    float clampedCutoff() const noexcept;
    float getCutoffInForce() const noexcept { return cutoffRamp.getCurrentValue(); }
    static float resonanceToQ (float resonance) noexcept { return resonanceQRange * resonance + baseQ; }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.filters);
    }
    template <typename Self>
    static auto rampsOf (Self& self) noexcept
    {
        return std::make_tuple (rampEntry (self.cutoffRamp, self.clampedCutoff(), self.atHostRate (cutoffRampSeconds)),
                                rampEntry (self.resonanceRamp, self.parameters.resonance, self.atHostRate (resonanceRampSeconds)),
                                rampEntry (self.sectionFade, self.sectionTarget(), self.switchFadeTime()));
    }

    float sectionTarget() const noexcept;

    SvfPair filters; // both channels
    MultiplicativeRamp cutoffRamp;
    juce::SmoothedValue<float> resonanceRamp { 0.0f };

    // Last cutoff and Q handed to the filters: while the ramps rest, re-setting the same
    // values would only recompute identical coefficients, so that work is skipped.
    float appliedCutoff = -1.0f;
    float appliedQ = -1.0f;
};
} // namespace skarnel::dsp
