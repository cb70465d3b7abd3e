#pragma once

#include "dsp/kernels/BiquadPair.h"
#include "dsp/kernels/PeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>

namespace skarnel::dsp
{
// One-knob, stereo-linked, feed-forward peak compressor. The amount sets attack,
// release, threshold, ratio and make-up together; Phat mode blends the input with a
// low-shelf-boosted copy of the compressed signal.
class CompressorModule
{
public:
    static constexpr float activeThreshold = 0.001f;

    // Everything the amount decides, for one value of the smoothed amount.
    struct Settings
    {
        float attackMs, releaseMs, thresholdDb, ratio, makeUpGain, phatBlend;
        float attackCoeff, releaseCoeff;
    };

    static Settings settingsFor (float amount, float sampleRate) noexcept;

    struct Parameters
    {
        float amount = 0.0f;
        bool phat = false;
        bool enabled = true;
    };

    void setParameters (const Parameters& newParameters) noexcept;
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;
    // Sets the ramps and fades towards the current parameters, as process() does first.
    void updateTargets() noexcept;
    // No ramp or fade moving: what it does to a sample depends on its filter states alone.
    bool isSteady() const noexcept;
    // Its filter and envelope states and the values its ramps hold; restore() puts the
    // states back and passes over the ramp values, which only a parameter change moves.
    void snapshot (StateSnapshot& into) const noexcept;
    void restore (const StateSnapshot& from, int& position) noexcept;

    float getEnvelope() const noexcept { return detector.getEnvelope(); }

private:
    float sectionTarget() const noexcept;
    static constexpr int numRamps = 3;
    std::array<float, numRamps> rampValues() const noexcept;

    BiquadPair phatShelf; // both channels
    PeakDetector detector;
    juce::SmoothedValue<float> amountRamp { 0.0f };
    juce::SmoothedValue<float> phatFade { 0.0f };
    juce::SmoothedValue<float> sectionFade { 0.0f };
    Parameters parameters;
    double sampleRate = 44100.0;

    // The settings depend on the smoothed amount alone; while it rests they are reused
    // instead of re-evaluating the same exponentials every sample.
    Settings current {};
    float currentAmount = -1.0f;
};
} // namespace skarnel::dsp
