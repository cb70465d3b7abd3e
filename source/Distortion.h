#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <memory>

// Tube (biased tanh) and Mech (pre-emphasis + cubic clipper) saturation, run at four
// times the host rate, with a section switch that crossfades against the dry input.
class DistortionModule
{
public:
    static constexpr int oversamplingFactor = 4;     // must match OversamplerSettings::factor
    static constexpr float activeThreshold = 0.001f; // amounts below this count as "off"

    void setParameters (float newTube, float newMech, bool newEnabled) noexcept;
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;

    // The static transfer of both branches at the oversampled rate, exposed for tests
    // and plots. The Mech shelves are outside this: 'shelved' is the pre-emphasised input.
    static float tubeStage (float x, float tubeAmount) noexcept;
    static float mechClipper (float shelved, float mechAmount) noexcept;

    // The ramped tube amount in force, for tests.
    float getTubeInForce() const noexcept { return tubeSmoothed.getCurrentValue(); }

private:
    float activeTarget() const noexcept;
    // Step 4 of a block: both branches and their mix over the oversampled samples, in place.
    template <int numChannels>
    void shapeOversampled (float* const* channels, int numOversampled) noexcept;

    std::array<juce::dsp::IIR::Filter<float>, 2> lowShelf;
    std::array<juce::dsp::IIR::Filter<float>, 2> highShelf;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> tubeSmoothed { 0.0f };
    juce::SmoothedValue<float> mechSmoothed { 0.0f };
    juce::SmoothedValue<float> activeMix { 0.0f };
    float tube = 0.0f;
    float mech = 0.0f;
    bool enabled = true;
    double sampleRate = 44100.0;
};
