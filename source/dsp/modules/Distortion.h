#pragma once

#include "dsp/kernels/HalfBandOversampler.h"
#include "dsp/kernels/ShelfCascade.h"
#include "dsp/modules/EffectSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <tuple>

namespace skarnel::dsp
{
struct DistortionParameters
{
    float tubeAmount = 0.0f;
    float mechAmount = 0.0f;
    bool enabled = true;
};

// Tube (biased tanh) and Mech (pre-emphasis + cubic clipper) saturation, run at four
// times the host rate, with a section switch that crossfades against the dry input.
class DistortionModule : public EffectSection<DistortionParameters>
{
public:
    static constexpr int oversamplingFactor = HalfBandOversampler::factor;

    void setParameters (const Parameters& newParameters) noexcept;
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    // Processes 'buffer' in place. Given 'alignedDry' (a copy of the same input), it also
    // turns that copy into what the processed signal would be if the shapers did nothing:
    // the input through the same up- and down-sampling filters and the same section fade.
    // A dry signal blended with the processed one must have the same phase, or a partial
    // mix combs; the oversampler's half-band filters delay the processed signal by a few
    // samples, more near the top of the band. The second path runs only while it is asked
    // for, and starts from the main path's filter states.
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* alignedDry = nullptr) noexcept;
    void reset() noexcept;

    // The static transfer of both branches at the oversampled rate, exposed for tests
    // and plots. The Mech shelves are outside this: 'shelved' is the pre-emphasised input.
    static float tubeStage (float x, float tubeAmount) noexcept;
    static float mechClipper (float shelved, float mechAmount) noexcept;

    // The ramped tube amount in force, for tests.
    float getTubeInForce() const noexcept { return tubeRamp.getCurrentValue(); }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.mechShelves, self.oversampler, self.dryOversampler);
    }
    // The amounts are drawn once per oversampled sample.
    template <typename Self>
    static auto rampsOf (Self& self) noexcept
    {
        const RampTime amountTime { oversamplingFactor * self.sampleRate, amountRampSeconds };
        return std::make_tuple (rampEntry (self.tubeRamp, self.parameters.tubeAmount, amountTime),
                                rampEntry (self.mechRamp, self.parameters.mechAmount, amountTime),
                                rampEntry (self.sectionFade, self.sectionTarget(), self.switchFadeTime()));
    }
    static constexpr double amountRampSeconds = 0.01;

    float sectionTarget() const noexcept;
    // Both branches and their mix over the oversampled samples, in place.
    template <int numChannels>
    void shapeOversampled (float* const* channels, int numOversampled) noexcept;

    ShelfCascade mechShelves; // the Mech pre-emphasis, both channels
    HalfBandOversampler oversampler;
    HalfBandOversampler dryOversampler; // the aligned dry path's filters, no shaping between them
    bool dryPathRunning = false;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> tubeRamp { 0.0f };
    juce::SmoothedValue<float> mechRamp { 0.0f };
};
} // namespace skarnel::dsp
