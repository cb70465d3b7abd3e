#include "dsp/ProcessingChain.h"
#include "dsp/kernels/Conventions.h"

#include <cmath>

namespace skarnel::dsp
{
namespace
{
inline float masterGainFor (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels); // -100 dB and below: silence
}
} // namespace

void ProcessingChain::applySettings (const ChainSettings& settings) noexcept
{
    distortion.setParameters (settings.distortion);
    ladder.setParameters (settings.filter);
    compressor.setParameters (settings.compressor);
    keepIfFinite (masterDb, settings.masterDb);
    keepIfFinite (dryWet, settings.dryWet);
}

void ProcessingChain::prepare (double sampleRate, int maximumBlockSize, int numChannels, const ChainSettings& initial)
{
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    preparedChannels = juce::jlimit (1, 2, numChannels);

    dryBuffer.setSize (preparedChannels, preparedBlockSize);

    applySettings (initial);
    masterGainRamp.reset (sampleRate, mixRampSeconds);
    dryWetRamp.reset (sampleRate, mixRampSeconds);
    bypassFade.reset (sampleRate, bypassRampSeconds);
    masterGainRamp.setCurrentAndTargetValue (masterGainFor (masterDb));
    dryWetRamp.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, dryWet));
    bypassFade.setCurrentAndTargetValue (1.0f);

    distortion.prepare (sampleRate, preparedBlockSize, preparedChannels);
    ladder.prepare (sampleRate, preparedBlockSize, preparedChannels);
    compressor.prepare (sampleRate, preparedBlockSize, preparedChannels);
}

void ProcessingChain::reset() noexcept
{
    distortion.reset();
    ladder.reset();
    compressor.reset();
}

void ProcessingChain::release() noexcept
{
    reset();
    preparedBlockSize = 0;
    preparedChannels = 0;
}

void ProcessingChain::process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples == 0 || numChannels == 0)
        return;

    if (preparedBlockSize <= 0 || numChannels < preparedChannels)
    {
        buffer.clear();
        return;
    }

    for (int c = preparedChannels; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    // NaN or infinite input would poison every filter state; it is taken as silence.
    for (int c = 0; c < preparedChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }

    applySettings (settings);
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto n = juce::jmin (numSamples - start, preparedBlockSize);
        // A view of the caller's channels: no copy, and no allocation for up to two channels.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), preparedChannels, start, n);
        processSubBlock (block, bypassed);
    }
}

void ProcessingChain::processSubBlock (juce::AudioBuffer<float>& block, bool bypassed) noexcept
{
    const auto n = block.getNumSamples();

    bypassFade.setTargetValue (bypassed ? 0.0f : 1.0f);
    masterGainRamp.setTargetValue (masterGainFor (masterDb));
    dryWetRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, dryWet));

    for (int c = 0; c < preparedChannels; ++c)
        dryBuffer.copyFrom (c, 0, block, c, 0, n);

    distortion.process (block);
    ladder.process (block);
    compressor.process (block);

    float* out[2] = { block.getWritePointer (0), preparedChannels > 1 ? block.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        const auto gain = masterGainRamp.getNextValue();
        const auto wet = dryWetRamp.getNextValue() * bypassFade.getNextValue();

        for (int c = 0; c < preparedChannels; ++c)
        {
            const auto mixed = sectionCrossfade (dryBuffer.getSample (c, i), gain * out[c][i], wet);
            // NaN fails both comparisons of jlimit, so it is caught separately.
            out[c][i] = std::isnan (mixed) ? 0.0f : juce::jlimit (-outputLimit, outputLimit, mixed);
        }
    }
}
} // namespace skarnel::dsp
