#pragma once

#include "dsp/kernels/BiquadPair.h"
#include "dsp/kernels/PeakDetector.h"
#include "dsp/modules/EffectSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <tuple>

namespace skarnel::dsp
{
struct CompressorParameters
{
    float amount = 0.0f;
    bool phat = false;
    bool enabled = true;
};

// One-knob, stereo-linked, feed-forward peak compressor. The amount sets attack,
// release, threshold, ratio and make-up together; Phat mode blends the input with a
// low-shelf-boosted copy of the compressed signal.
class CompressorModule : public EffectSection<CompressorParameters>
{
public:
    // Everything the amount decides, for one value of the smoothed amount.
    struct Settings
    {
        float attackMs, releaseMs, thresholdDb, ratio, makeUpGain, phatBlend;
        float attackCoeff, releaseCoeff;
    };

    static Settings settingsFor (float amount, float sampleRate) noexcept;

    void setParameters (const Parameters& newParameters) noexcept;
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;

    float getEnvelope() const noexcept { return detector.getEnvelope(); }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.detector, self.phatShelf);
    }
    template <typename Self>
    static auto rampsOf (Self& self) noexcept
    {
        return std::make_tuple (rampEntry (self.amountRamp, self.parameters.amount, self.atHostRate (amountRampSeconds)),
                                rampEntry (self.phatFade, self.parameters.phat ? 1.0f : 0.0f, self.switchFadeTime()),
                                rampEntry (self.sectionFade, self.sectionTarget(), self.switchFadeTime()));
    }
    static constexpr double amountRampSeconds = 0.01;

    float sectionTarget() const noexcept;

    BiquadPair phatShelf; // both channels
    PeakDetector detector;
    juce::SmoothedValue<float> amountRamp { 0.0f };
    juce::SmoothedValue<float> phatFade { 0.0f };

    // The settings depend on the smoothed amount alone; while it rests they are reused
    // instead of re-evaluating the same exponentials every sample.
    Settings current {};
    float currentAmount = -1.0f;
};
} // namespace skarnel::dsp
