#include "dsp/ProcessingChain.h"
#include "dsp/kernels/Conventions.h"

#include <algorithm>
#include <cstring>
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
    resting = false;
    if (! isProbe)
    {
        probe = std::make_unique<ProcessingChain>();
        probe->isProbe = true;
        probe->restShortcut = false;
        probe->prepare (sampleRate, 1, preparedChannels, initial);
    }
    else
    {
        probeSample.setSize (preparedChannels, 1);
    }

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
    resting = false;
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

bool ProcessingChain::isSteady() const noexcept
{
    return ! bypassFade.isSmoothing() && ! masterGainRamp.isSmoothing() && ! dryWetRamp.isSmoothing() && distortion.isSteady()
        && ladder.isSteady() && compressor.isSteady();
}

void ProcessingChain::snapshot (StateSnapshot& into) const noexcept
{
    into.clear();
    distortion.snapshot (into);
    ladder.snapshot (into);
    compressor.snapshot (into);
}

bool ProcessingChain::isConstant (const juce::AudioBuffer<float>& block) const noexcept
{
    for (int c = 0; c < preparedChannels; ++c)
    {
        const auto* samples = block.getReadPointer (c);
        for (int i = 1; i < block.getNumSamples(); ++i)
            if (std::memcmp (samples + i, samples, sizeof (float)) != 0)
                return false;
    }
    return true;
}

bool ProcessingChain::oneSampleKeeps (const StateSnapshot& now, const juce::AudioBuffer<float>& lastBlock) noexcept
{
    if (probe == nullptr)
        return false;
    auto& p = *probe;
    p.distortion.setParameters (distortion.getParameters());
    p.ladder.setParameters (ladder.getParameters());
    p.compressor.setParameters (compressor.getParameters());
    p.distortion.settle();
    p.ladder.settle();
    p.compressor.settle();
    p.masterGainRamp.setCurrentAndTargetValue (masterGainRamp.getTargetValue());
    p.dryWetRamp.setCurrentAndTargetValue (dryWetRamp.getTargetValue());
    p.bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());
    int position = 0;
    p.distortion.restore (now, position);
    p.ladder.restore (now, position);
    p.compressor.restore (now, position);

    p.probeSample.clear();
    p.render (p.probeSample);
    p.snapshot (probed);
    if (! probed.sameAs (now) || p.distortion.snappedInLastBlock())
        return false;
    const auto last = lastBlock.getNumSamples() - 1;
    for (int c = 0; c < preparedChannels; ++c)
        if (std::memcmp (p.probeSample.getReadPointer (c), lastBlock.getReadPointer (c) + last, sizeof (float)) != 0)
            return false;
    return true;
}

bool ProcessingChain::restOnSilence (juce::AudioBuffer<float>& block) noexcept
{
    const auto n = block.getNumSamples();
    if (resting)
    {
        for (int c = 0; c < preparedChannels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), restOutput[(size_t) c], n);
        return true;
    }

    // Render the block whole, as without the shortcut (the oversampler snaps tiny states
    // at the end of each call, so splitting the block would change its bits). If it left
    // every state as it found it, snapped none on the way and gave one value throughout,
    // and one more sample on the probe leaves the states as they are, the chain sits at a
    // fixed point: every further sample of silence gives that value again.
    snapshot (beforeBlock);
    render (block);
    snapshot (afterBlock);
    resting = beforeBlock.sameAs (afterBlock) && ! distortion.snappedInLastBlock() && isConstant (block)
        && oneSampleKeeps (afterBlock, block);
    for (int c = 0; c < preparedChannels; ++c)
        restOutput[(size_t) c] = block.getSample (c, n - 1);
    return false;
}

void ProcessingChain::processSubBlock (juce::AudioBuffer<float>& block, bool bypassed) noexcept
{
    bypassFade.setTargetValue (bypassed ? 0.0f : 1.0f);
    masterGainRamp.setTargetValue (masterGainFor (masterDb));
    dryWetRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, dryWet));
    distortion.updateTargets();
    ladder.updateTargets();
    compressor.updateTargets();

    if (restShortcut && isSilence (block) && isSteady())
    {
        lastRested = restOnSilence (block);
        return;
    }
    resting = false;
    lastRested = false;
    render (block);
}

void ProcessingChain::render (juce::AudioBuffer<float>& block) noexcept
{
    const auto n = block.getNumSamples();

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
