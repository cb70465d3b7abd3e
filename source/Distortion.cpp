#include "Distortion.h"
#include "Oversampler.h"

#include <cmath>

static_assert (DistortionModule::oversamplingFactor == OversamplerSettings::factor,
               "the shelves and the amount ramps are designed for the oversampler's factor");

namespace
{
constexpr double amountRampSeconds = 0.01;
constexpr double switchRampSeconds = 0.005;

constexpr float tubeDriveRange = 19.0f; // drive runs from 1 to 20
constexpr float tubeBiasRange = 0.08f;
constexpr float mechDriveRange = 29.0f; // drive runs from 1 to 30
constexpr float mechCubicRange = 0.15f; // cubic factor k; the ceiling is 1 - k

constexpr float lowShelfHz = 200.0f, lowShelfQ = 0.7f, lowShelfGain = 1.8f;
constexpr float highShelfHz = 4000.0f, highShelfQ = 0.7f, highShelfGain = 2.0f;

// Single-precision tanh. From |v| = 10 on, tanh(v) lies within 2^-27 of +-1 and rounds to
// exactly +-1.0f, so the library call is skipped there; the result is the same float.
inline float saturatingTanh (float v) noexcept
{
    return std::abs (v) >= DistortionModule::tanhSaturatesAt ? std::copysign (1.0f, v) : std::tanh (v);
}

// Quantities that depend only on the smoothed amounts, computed once per oversampled index.
struct TubeShape
{
    explicit TubeShape (float t) noexcept
        : amount (t), drive (1.0f + tubeDriveRange * t), bias (tubeBiasRange * t), offset (std::tanh (bias)) {}

    float operator() (float x) const noexcept
    {
        if (! (amount > DistortionModule::activeThreshold))
            return x;
        // The bias makes the curve asymmetric; subtracting tanh(bias) keeps silence silent.
        return x + ((saturatingTanh (drive * x + bias) - offset) - x) * amount;
    }

    float amount, drive, bias, offset;
};

struct MechShape
{
    explicit MechShape (float m) noexcept
        : amount (m), drive (1.0f + mechDriveRange * m), cubic (mechCubicRange * m), ceiling (1.0f - cubic) {}

    float operator() (float shelved) const noexcept
    {
        const auto u = drive * shelved;
        if (u > 1.0f)  return ceiling;
        if (u < -1.0f) return -ceiling;
        return u - cubic * u * u * u; // meets the ceiling at |u| = 1
    }

    float amount, drive, cubic, ceiling;
};

inline float crossfade (float from, float to, float amount) noexcept
{
    return from + (to - from) * amount;
}
} // namespace

float DistortionModule::tubeStage (float x, float tubeAmount) noexcept
{
    return TubeShape (tubeAmount) (x);
}

float DistortionModule::mechClipper (float shelved, float mechAmount) noexcept
{
    return MechShape (mechAmount) (shelved);
}

void DistortionModule::setParameters (float newTube, float newMech, bool newEnabled) noexcept
{
    // A non-finite amount (a broken automation point) keeps the last good one: once inside
    // a ramp it would stay there until the next prepare.
    if (std::isfinite (newTube))
        tube = newTube;
    if (std::isfinite (newMech))
        mech = newMech;
    enabled = newEnabled;
}

float DistortionModule::activeTarget() const noexcept
{
    return enabled && (tube >= activeThreshold || mech >= activeThreshold) ? 1.0f : 0.0f;
}

void DistortionModule::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    dryBuffer.setSize (numChannels, maximumBlockSize);

    const auto oversampledRate = oversamplingFactor * sampleRate;
    tubeSmoothed.reset (oversampledRate, amountRampSeconds);
    mechSmoothed.reset (oversampledRate, amountRampSeconds);
    tubeSmoothed.setCurrentAndTargetValue (tube);
    mechSmoothed.setCurrentAndTargetValue (mech);

    activeMix.reset (sampleRate, switchRampSeconds);
    activeMix.setCurrentAndTargetValue (activeTarget());

    oversampler = OversamplerSettings::create (numChannels);
    oversampler->initProcessing ((size_t) maximumBlockSize);
    oversampler->reset();

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto low = Coefficients::makeLowShelf (oversampledRate, lowShelfHz, lowShelfQ, lowShelfGain);
    const auto high = Coefficients::makeHighShelf (oversampledRate, highShelfHz, highShelfQ, highShelfGain);

    for (auto& f : lowShelf)
        f.coefficients = new Coefficients (*low);
    for (auto& f : highShelf)
        f.coefficients = new Coefficients (*high);

    reset();
}

void DistortionModule::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();

    for (auto& f : lowShelf)
        f.reset();
    for (auto& f : highShelf)
        f.reset();
}

void DistortionModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    tubeSmoothed.setTargetValue (tube);
    mechSmoothed.setTargetValue (mech);
    activeMix.setTargetValue (activeTarget());

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    juce::dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);
    auto upBlock = oversampler->processSamplesUp (hostBlock);

    float* channels[2] = { upBlock.getChannelPointer (0), numChannels > 1 ? upBlock.getChannelPointer (1) : nullptr };
    const auto numOversampled = (int) upBlock.getNumSamples();

    // The shapes depend only on the smoothed amounts; while a ramp rests, the shape of the
    // previous index (and its tanh of the bias) is reused instead of being recomputed.
    TubeShape tubeShape (tubeSmoothed.getCurrentValue());
    MechShape mechShape (mechSmoothed.getCurrentValue());

    for (int i = 0; i < numOversampled; ++i)
    {
        if (const auto t = tubeSmoothed.getNextValue(); t != tubeShape.amount)
            tubeShape = TubeShape (t);
        const auto m = mechSmoothed.getNextValue();
        if (m != mechShape.amount)
            mechShape = MechShape (m);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto x = channels[c][i];
            const auto tubeOut = tubeShape (x);
            // The shelves run on every sample so their state stays live whatever the amounts.
            const auto shelved = highShelf[(size_t) c].processSample (lowShelf[(size_t) c].processSample (x));
            const auto mechOut = mechShape (shelved);
            channels[c][i] = m > activeThreshold ? crossfade (tubeOut, mechOut, m) : tubeOut;
        }
    }

    oversampler->processSamplesDown (hostBlock);

    for (int j = 0; j < numSamples; ++j)
    {
        const auto g = activeMix.getNextValue();
        if (g == 1.0f)
            continue;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto dry = dryBuffer.getSample (c, j);
            out[j] = g == 0.0f ? dry : crossfade (dry, out[j], g);
        }
    }
}
