#include "dsp/modules/Distortion.h"
#include "dsp/modules/AmountThreshold.h"
#include "dsp/kernels/RoundedTanh.h"
#include "dsp/kernels/ShelfDesign.h"
#include "dsp/kernels/TanhBlock.h"
#include "dsp/kernels/Conventions.h"
#include "dsp/kernels/Lanes.h"

#include <cmath>

namespace skarnel::dsp
{
static_assert (DistortionModule::oversamplingFactor == 4, "the shelves and the amount ramps are tuned to 4x oversampling");
static_assert (StateContract::seesStatesOf<DistortionModule>());

namespace
{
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

    bool shapes() const noexcept { return stageShapes (amount); }
    float drivenInput (float x) const noexcept { return drive * x + bias; }

    float amount, drive, bias, offset;
};

struct MechShape
{
    explicit MechShape (float m) noexcept
        : amount (m), drive (1.0f + mechDriveRange * m), cubic (mechCubicRange * m), ceiling (1.0f - cubic) {}

    bool shapes() const noexcept { return stageShapes (amount); }

    float amount, drive, cubic, ceiling;
};

// The two branches and their mix, written once for one sample (T = float) and for four
// samples in lanes (T = lanes::Float4): the same operations in the same order, so both
// give the same bits.
template <typename T>
struct BranchMix
{
    BranchMix (const TubeShape& tube, const MechShape& mech) noexcept
        : tubeShapes (tube.shapes()), mechShapes (mech.shapes()), tubeOffset (tube.offset), tubeAmount (tube.amount),
          mechDrive (mech.drive), mechCubic (mech.cubic), mechCeiling (mech.ceiling), mechAmount (mech.amount) {}

    // 'saturated' is tanh of the Tube's driven input. The bias makes the curve asymmetric;
    // subtracting tanh(bias) keeps silence silent.
    T tube (T x, T saturated) const noexcept { return x + ((saturated - tubeOffset) - x) * tubeAmount; }

    // The cubic meets the ceiling at |u| = 1.
    T mech (T shelved) const noexcept
    {
        const auto u = mechDrive * shelved;
        auto out = u - ((mechCubic * u) * u) * u;
        out = lanes::select (u > T (1.0f), mechCeiling, out);
        return lanes::select (u < T (-1.0f), -mechCeiling, out);
    }

    // The sample at 'x' (and its shelved and saturated values) replaced by the mix. The
    // saturated value is read only where the Tube shapes: it is not computed otherwise.
    void mixAt (float* x, const float* shelved, const float* saturated) const noexcept
    {
        const auto in = lanes::loadAt<T> (x);
        const auto tubeOut = tubeShapes ? tube (in, lanes::loadAt<T> (saturated)) : in;
        lanes::storeAt (x, mechShapes ? lerp (tubeOut, mech (lanes::loadAt<T> (shelved)), mechAmount) : tubeOut);
    }

    bool tubeShapes, mechShapes;
    T tubeOffset, tubeAmount, mechDrive, mechCubic, mechCeiling, mechAmount;
};
} // namespace

float DistortionModule::tubeStage (float x, float tubeAmount) noexcept
{
    const TubeShape shape (tubeAmount);
    return shape.shapes() ? BranchMix<float> (shape, MechShape (0.0f)).tube (x, roundedtanh::tanh (shape.drivenInput (x))) : x;
}

float DistortionModule::mechClipper (float shelved, float mechAmount) noexcept
{
    return BranchMix<float> (TubeShape (0.0f), MechShape (mechAmount)).mech (shelved);
}

void DistortionModule::setParameters (const Parameters& newParameters) noexcept
{
    keepIfFinite (parameters.tubeAmount, newParameters.tubeAmount);
    keepIfFinite (parameters.mechAmount, newParameters.mechAmount);
    parameters.enabled = newParameters.enabled;
}

float DistortionModule::sectionTarget() const noexcept
{
    const auto anyAmount = turnsSectionOn (parameters.tubeAmount) || turnsSectionOn (parameters.mechAmount);
    return parameters.enabled && anyAmount ? 1.0f : 0.0f;
}

void DistortionModule::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    StateContract::prepareRamps (*this);
    dryBuffer.setSize (numChannels, maximumBlockSize);

    const auto oversampledRate = oversamplingFactor * sampleRate;

    oversampler.prepare (numChannels, maximumBlockSize);
    dryOversampler.prepare (numChannels, maximumBlockSize);
    roundedtanh::tanhArrayFourAvailable(); // asks the processor once, here rather than on the audio thread

    mechShelves.setSections (shelfdesign::lowShelf (oversampledRate, lowShelfHz, lowShelfQ, lowShelfGain),
                             shelfdesign::highShelf (oversampledRate, highShelfHz, highShelfQ, highShelfGain));

    reset();
}

void DistortionModule::reset() noexcept
{
    oversampler.reset();
    dryOversampler.reset();
    dryPathRunning = false;
    mechShelves.reset();
}

void DistortionModule::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* alignedDry) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    StateContract::updateTargets (*this);

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    if (alignedDry != nullptr)
    {
        // Both paths see the same input, so the up stages agree exactly; the down stages
        // differ only by what the shapers did, which fades out within a few samples.
        if (! dryPathRunning)
            StateContract::copy (oversampler, dryOversampler);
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

        if (! tubeRamp.isSmoothing() && ! mechRamp.isSmoothing())
        {
            // Both ramps rest, so every index of the chunk gets the targets: one shape each
            // for the whole chunk, and no ramp steps.
            if (const auto t = tubeRamp.getTargetValue(); t != tubeShape.amount)
                tubeShape = TubeShape (t);
            if (const auto m = mechRamp.getTargetValue(); m != mechShape.amount)
                mechShape = MechShape (m);

            if (tubeShape.shapes())
            {
                float driven[chunkLength];
                for (int c = 0; c < numChannels; ++c)
                {
                    for (int k = 0; k < length; ++k)
                        driven[k] = tubeShape.drivenInput (x[c][k]);
                    roundedtanh::tanhArray (driven, saturated[c], length);
                }
            }
            // Four samples at a time, then the rest one by one.
            const BranchMix<lanes::Float4> mixFour (tubeShape, mechShape);
            const BranchMix<float> mixOne (tubeShape, mechShape);
            const auto vectorLength = length & ~3;
            for (int c = 0; c < numChannels; ++c)
            {
                int k = 0;
                for (; k < vectorLength; k += 4)
                    mixFour.mixAt (x[c] + k, shelved[c] + k, saturated[c] + k);
                for (; k < length; ++k)
                    mixOne.mixAt (x[c] + k, shelved[c] + k, saturated[c] + k);
            }
            continue;
        }

        for (int k = 0; k < length; ++k)
        {
            if (const auto t = tubeRamp.getNextValue(); t != tubeShape.amount)
                tubeShape = TubeShape (t);
            if (const auto m = mechRamp.getNextValue(); m != mechShape.amount)
                mechShape = MechShape (m);

            if (tubeShape.shapes())
                roundedtanh::tanhPair (tubeShape.drivenInput (x[0][k]), tubeShape.drivenInput (x[1][k]),
                                       saturated[0][k], saturated[1][k]);
            const BranchMix<float> mixOne (tubeShape, mechShape);
            for (int c = 0; c < numChannels; ++c)
                mixOne.mixAt (x[c] + k, shelved[c] + k, saturated[c] + k);
        }
    }
}
} // namespace skarnel::dsp
