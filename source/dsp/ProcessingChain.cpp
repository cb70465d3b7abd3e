#include "dsp/ProcessingChain.h"
#include "dsp/kernels/Conventions.h"
#include "dsp/kernels/RoundedExp.h"

#include <cmath>

namespace skarnel::dsp
{
static_assert (StateContract::seesStatesOf<ProcessingChain>());

float ProcessingChain::masterGainFor (float decibels) noexcept
{
    // juce::Decibels::decibelsToGain's formula, with the correctly rounded power of ten in
    // place of the C library's powf, whose last bit differs between platforms.
    constexpr float silenceAtOrBelowDb = -100.0f;
    return decibels > silenceAtOrBelowDb ? roundedmath::exp10 (decibels * 0.05f) : 0.0f;
}

void ProcessingChain::applySettings (const ChainSettings& settings) noexcept
{
    distortion.setParameters (settings.distortion);
    ladder.setParameters (settings.filter);
    compressor.setParameters (settings.compressor);
    keepIfFinite (masterDb, settings.masterDb);
    keepIfFinite (dryWet, settings.dryWet);
}

void ProcessingChain::prepare (double newSampleRate, int maximumBlockSize, int numChannels, const ChainSettings& initial)
{
    sampleRate = newSampleRate;
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    preparedChannels = juce::jlimit (1, 2, numChannels);

    dryBuffer.setSize (preparedChannels, preparedBlockSize);
    alignedDryBuffer.setSize (preparedChannels, preparedBlockSize);
    silenceReplay.prepare (preparedChannels, preparedBlockSize);

    applySettings (initial);
    bypassRequested = false;
    StateContract::prepareRamps (*this);

    distortion.prepare (sampleRate, preparedBlockSize, preparedChannels);
    ladder.prepare (sampleRate, preparedBlockSize, preparedChannels);
    compressor.prepare (sampleRate, preparedBlockSize, preparedChannels);
}

void ProcessingChain::reset() noexcept
{
    silenceReplay.forget();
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
    bypassRequested = bypassed;
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto n = juce::jmin (numSamples - start, preparedBlockSize);
        // A view of the caller's channels: no copy, and no allocation for up to two channels.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), preparedChannels, start, n);
        processSubBlock (block);
    }
}

bool ProcessingChain::isSilence (const juce::AudioBuffer<float>& block) const noexcept
{
    // On audio this fails at the first sample.
    for (int c = 0; c < preparedChannels; ++c)
    {
        const auto* samples = block.getReadPointer (c);
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! isPositiveZero (samples[i]))
                return false;
    }
    return true;
}

void ProcessingChain::endRest() noexcept
{
    // The replay wrote blocks without moving the filters: put back the states the full
    // chain would have after the last block it wrote.
    silenceReplay.stop ([this] (const StateSnapshot& states) { StateContract::restore (*this, states); });
}

bool ProcessingChain::restOnSilence (juce::AudioBuffer<float>& block) noexcept
{
    if (silenceReplay.replay (block))
        return true;
    if (silenceReplay.isReplaying())
        endRest(); // resting, but the host's block changed length

    // The block is rendered whole, as without the shortcut: the oversampler snaps tiny
    // states at the end of each call, and takes part in the cycles silence settles into,
    // so a split block would not give the same bits.
    render (block);
    silenceReplay.remember (block, [this] (StateSnapshot& into) { StateContract::snapshot (*this, into); });
    return false;
}

void ProcessingChain::processSubBlock (juce::AudioBuffer<float>& block) noexcept
{
    StateContract::updateTargets (*this);

    if (restShortcut && isSilence (block) && StateContract::isSteady (*this))
    {
        lastRested = restOnSilence (block);
        return;
    }
    endRest();
    lastRested = false;
    render (block);
}

void ProcessingChain::render (juce::AudioBuffer<float>& block) noexcept
{
    const auto n = block.getNumSamples();

    for (int c = 0; c < preparedChannels; ++c)
        dryBuffer.copyFrom (c, 0, block, c, 0, n);

    // The mix blends the processed signal with a dry copy in phase with it; at a mix of 1
    // held still there is nothing to blend, and that copy is not made.
    const auto blendsDry = dryWetRamp.isSmoothing() || dryWetRamp.getCurrentValue() != 1.0f;
    juce::AudioBuffer<float> alignedDry (alignedDryBuffer.getArrayOfWritePointers(), preparedChannels, 0, n);
    if (blendsDry)
        for (int c = 0; c < preparedChannels; ++c)
            alignedDry.copyFrom (c, 0, block, c, 0, n);

    distortion.process (block, blendsDry ? &alignedDry : nullptr);
    ladder.process (block);
    compressor.process (block);

    float* out[2] = { block.getWritePointer (0), preparedChannels > 1 ? block.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        const auto gain = masterGainRamp.getNextValue();
        const auto wet = dryWetRamp.getNextValue();
        const auto effectIn = bypassFade.getNextValue();

        for (int c = 0; c < preparedChannels; ++c)
        {
            // Mix first (processed against the aligned dry), then the bypass fade against the
            // input itself, so that a bypassed plug-in gives the input back unchanged.
            const auto processed = gain * out[c][i];
            const auto blended = blendsDry ? sectionCrossfade (alignedDry.getSample (c, i), processed, wet) : processed;
            const auto mixed = sectionCrossfade (dryBuffer.getSample (c, i), blended, effectIn);
            // NaN fails both comparisons of jlimit, so it is caught separately.
            out[c][i] = std::isnan (mixed) ? 0.0f : juce::jlimit (-outputLimit, outputLimit, mixed);
        }
    }
}
} // namespace skarnel::dsp
