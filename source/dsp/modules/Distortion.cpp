#include "dsp/modules/Distortion.h"
#include "dsp/kernels/RoundedTanh.h"
#include "dsp/kernels/TanhBlock.h"
#include "dsp/kernels/Conventions.h"
#include "dsp/kernels/Lanes.h"

#include <cmath>

namespace skarnel::dsp
{
static_assert (DistortionModule::oversamplingFactor == 4, "the shelves and the amount ramps are tuned to 4x oversampling");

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

// Quantities that depend only on the smoothed amounts, computed once per oversampled index.
struct TubeShape
{
    explicit TubeShape (float t) noexcept
        : amount (t), drive (1.0f + tubeDriveRange * t), bias (tubeBiasRange * t), offset (roundedtanh::tanh (bias)) {}

    bool isActive() const noexcept { return amount > DistortionModule::activeThreshold; }
    float drivenInput (float x) const noexcept { return drive * x + bias; }

    // 'saturated' is tanh of drivenInput (x). The bias makes the curve asymmetric;
    // subtracting tanh(bias) keeps silence silent.
    float operator() (float x, float saturated) const noexcept
    {
        return x + ((saturated - offset) - x) * amount;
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
        if (u > 1.0f) return ceiling;
        if (u < -1.0f) return -ceiling;
        return u - cubic * u * u * u; // meets the ceiling at |u| = 1
    }

    float amount, drive, cubic, ceiling;
};

// The mix of both branches for samples [0, length) of one channel, four at a time, with
// shapes that hold for all of them. Every lane does what the per-sample mix does, in the
// same order: the Tube blend, the Mech clipper with its ceiling, and the lerp between them.
void mixFour (float* x, const float* shelved, const float* saturated, int length, const TubeShape& tube, const MechShape& mech) noexcept
{
    const bool tubeActive = tube.isActive();
    const bool mechActive = mech.amount > DistortionModule::activeThreshold;
    using lanes::Float4;
    const Float4 offset (tube.offset), tubeAmount (tube.amount);
    const Float4 drive (mech.drive), cubic (mech.cubic), mechAmount (mech.amount);
    const Float4 ceiling (mech.ceiling), floor (-mech.ceiling), one (1.0f), minusOne (-1.0f);

    for (int k = 0; k < length; k += 4)
    {
        const auto in = Float4::load_unaligned (x + k);
        auto tubeOut = in;
        if (tubeActive)
            tubeOut = in + ((Float4::load_unaligned (saturated + k) - offset) - in) * tubeAmount;

        auto out = tubeOut;
        if (mechActive)
        {
            const auto u = drive * Float4::load_unaligned (shelved + k);
            auto mechOut = u - ((cubic * u) * u) * u;
            mechOut = lanes::select (u > one, ceiling, mechOut);
            mechOut = lanes::select (u < minusOne, floor, mechOut);
            out = tubeOut + (mechOut - tubeOut) * mechAmount;
        }
        out.store_unaligned (x + k);
    }
}
} // namespace

float DistortionModule::tubeStage (float x, float tubeAmount) noexcept
{
    const TubeShape shape (tubeAmount);
    return shape.isActive() ? shape (x, roundedtanh::tanh (shape.drivenInput (x))) : x;
}

float DistortionModule::mechClipper (float shelved, float mechAmount) noexcept
{
    return MechShape (mechAmount) (shelved);
}

void DistortionModule::setParameters (const Parameters& newParameters) noexcept
{
    keepIfFinite (parameters.tubeAmount, newParameters.tubeAmount);
    keepIfFinite (parameters.mechAmount, newParameters.mechAmount);
    parameters.enabled = newParameters.enabled;
}

float DistortionModule::sectionTarget() const noexcept
{
    const auto anyAmount = parameters.tubeAmount >= activeThreshold || parameters.mechAmount >= activeThreshold;
    return parameters.enabled && anyAmount ? 1.0f : 0.0f;
}

void DistortionModule::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    dryBuffer.setSize (numChannels, maximumBlockSize);

    const auto oversampledRate = oversamplingFactor * sampleRate;
    tubeRamp.reset (oversampledRate, amountRampSeconds);
    mechRamp.reset (oversampledRate, amountRampSeconds);
    tubeRamp.setCurrentAndTargetValue (parameters.tubeAmount);
    mechRamp.setCurrentAndTargetValue (parameters.mechAmount);

    sectionFade.reset (sampleRate, switchRampSeconds);
    sectionFade.setCurrentAndTargetValue (sectionTarget());

    oversampler.prepare (numChannels, maximumBlockSize);
    dryOversampler.prepare (numChannels, maximumBlockSize);
    roundedtanh::tanhArrayFourAvailable(); // asks the processor once, here rather than on the audio thread

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto low = Coefficients::makeLowShelf (oversampledRate, lowShelfHz, lowShelfQ, lowShelfGain);
    const auto high = Coefficients::makeHighShelf (oversampledRate, highShelfHz, highShelfQ, highShelfGain);
    mechShelves.setSections (BiquadSection::from (*low), BiquadSection::from (*high));

    reset();
}

void DistortionModule::reset() noexcept
{
    oversampler.reset();
    dryOversampler.reset();
    dryPathRunning = false;
    mechShelves.reset();
}

void DistortionModule::updateTargets() noexcept
{
    tubeRamp.setTargetValue (parameters.tubeAmount);
    mechRamp.setTargetValue (parameters.mechAmount);
    sectionFade.setTargetValue (sectionTarget());
}

bool DistortionModule::isSteady() const noexcept
{
    return ! tubeRamp.isSmoothing() && ! mechRamp.isSmoothing() && ! sectionFade.isSmoothing();
}

std::array<float, DistortionModule::numRamps> DistortionModule::rampValues() const noexcept
{
    return { tubeRamp.getCurrentValue(), mechRamp.getCurrentValue(), sectionFade.getCurrentValue() };
}

void DistortionModule::snapshot (StateSnapshot& into) const noexcept
{
    mechShelves.snapshot (into);
    oversampler.snapshot (into);
    dryOversampler.snapshot (into);
    for (const auto value : rampValues())
        into.add (value);
}

void DistortionModule::restore (const StateSnapshot& from, int& position) noexcept
{
    mechShelves.restore (from, position);
    oversampler.restore (from, position);
    dryOversampler.restore (from, position);
    position += numRamps; // the ramp values
}

void DistortionModule::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* alignedDry) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    updateTargets();

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    if (alignedDry != nullptr)
    {
        // Both paths see the same input, so the up stages agree exactly; the down stages
        // differ only by what the shapers did, which fades out within a few samples.
        if (! dryPathRunning)
            dryOversampler.copyStatesFrom (oversampler);
        dryPathRunning = true;
        dryOversampler.processUp (alignedDry->getArrayOfReadPointers(), numChannels, numSamples);
        dryOversampler.processDown (alignedDry->getArrayOfWritePointers(), numChannels, numSamples);
    }
    else
    {
        dryPathRunning = false;
    }

    auto* const* up = oversampler.processUp (buffer.getArrayOfReadPointers(), numChannels, numSamples);
    float* const channels[2] = { up[0], up[numChannels > 1 ? 1 : 0] };
    const auto numOversampled = numSamples * oversamplingFactor;

    if (numChannels > 1)
        shapeOversampled<2> (channels, numOversampled);
    else
        shapeOversampled<1> (channels, numOversampled);

    oversampler.processDown (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    for (int j = 0; j < numSamples; ++j)
    {
        const auto fade = sectionFade.getNextValue();
        if (fade == 1.0f)
            continue; // the shaped samples are already in place

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[j] = sectionCrossfade (dryBuffer.getSample (c, j), out[j], fade);
            if (alignedDry != nullptr)
            {
                auto* aligned = alignedDry->getWritePointer (c);
                aligned[j] = sectionCrossfade (dryBuffer.getSample (c, j), aligned[j], fade);
            }
        }
    }
}

template <int numChannels>
void DistortionModule::shapeOversampled (float* const* channels, int numOversampled) noexcept
{
    // The shapes depend only on the smoothed amounts; while a ramp moves they are rebuilt
    // for every index, while it rests the last ones are reused.
    TubeShape tubeShape (tubeRamp.getCurrentValue());
    MechShape mechShape (mechRamp.getCurrentValue());

    // The block goes in short chunks, each in passes: the Mech pre-emphasis of every sample
    // (the shelves do not depend on the amounts), the Tube stage's tanh of every sample,
    // then the mix of the two. Each filter still sees its channel's samples in order and
    // every value is computed by the same operations, so the result is the same as doing
    // it all per sample; the passes just run free of calls and keep their constants at hand.
    constexpr int chunkLength = 64;
    float shelved[(size_t) numChannels][chunkLength];
    float saturated[2][chunkLength];

    for (int start = 0; start < numOversampled; start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, numOversampled - start);
        float* const x[2] = { channels[0] + start, channels[numChannels - 1] + start };

        // The shelves run on every sample so their state stays live whatever the amounts.
        mechShelves.process (x[0], x[1], shelved[0], shelved[numChannels - 1], length);

        const auto mix = [&] (int k, const TubeShape& tubeNow, const MechShape& mechNow) {
            const auto m = mechNow.amount;
            for (int c = 0; c < numChannels; ++c)
            {
                const auto tubeOut = tubeNow.isActive() ? tubeNow (x[c][k], saturated[c][k]) : x[c][k];
                const auto mechOut = mechNow (shelved[c][k]);
                x[c][k] = m > activeThreshold ? lerp (tubeOut, mechOut, m) : tubeOut;
            }
        };

        if (! tubeRamp.isSmoothing() && ! mechRamp.isSmoothing())
        {
            // Both ramps rest, so every index of the chunk gets the targets: one shape each
            // for the whole chunk, and no ramp steps.
            if (const auto t = tubeRamp.getTargetValue(); t != tubeShape.amount)
                tubeShape = TubeShape (t);
            if (const auto m = mechRamp.getTargetValue(); m != mechShape.amount)
                mechShape = MechShape (m);

            const auto tubeNow = tubeShape;
            const auto mechNow = mechShape;
            if (tubeNow.isActive())
            {
                float driven[chunkLength];
                for (int c = 0; c < numChannels; ++c)
                {
                    for (int k = 0; k < length; ++k)
                        driven[k] = tubeNow.drivenInput (x[c][k]);
                    roundedtanh::tanhArray (driven, saturated[c], length);
                }
            }
            const auto vectorLength = length & ~3;
            for (int c = 0; c < numChannels; ++c)
                mixFour (x[c], shelved[c], saturated[c], vectorLength, tubeNow, mechNow);
            for (int k = vectorLength; k < length; ++k)
                mix (k, tubeNow, mechNow);
            continue;
        }

        for (int k = 0; k < length; ++k)
        {
            if (const auto t = tubeRamp.getNextValue(); t != tubeShape.amount)
                tubeShape = TubeShape (t);
            if (const auto m = mechRamp.getNextValue(); m != mechShape.amount)
                mechShape = MechShape (m);

            if (tubeShape.isActive())
                roundedtanh::tanhPair (tubeShape.drivenInput (x[0][k]), tubeShape.drivenInput (x[1][k]),
                                       saturated[0][k], saturated[1][k]);
            mix (k, tubeShape, mechShape);
        }
    }
}
} // namespace skarnel::dsp
