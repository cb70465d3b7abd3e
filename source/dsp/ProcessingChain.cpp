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
    cyclePeriod = recentCount = recentLength = 0;
    cycleCapacity = juce::jlimit (2, maxCycleBlocks, maxCycleSamples / preparedBlockSize);

    dryBuffer.setSize (preparedChannels, preparedBlockSize);
    alignedDryBuffer.setSize (preparedChannels, preparedBlockSize);
    recentOutput.setSize (preparedChannels, cycleCapacity * preparedBlockSize);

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
    cyclePeriod = recentCount = 0;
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
    into.add (masterGainRamp.getCurrentValue());
    into.add (dryWetRamp.getCurrentValue());
    into.add (bypassFade.getCurrentValue());
}

int ProcessingChain::cycleSlot (int offset) const noexcept
{
    return (cycleStart + offset) % cycleCapacity;
}

void ProcessingChain::forgetSilence() noexcept
{
    if (cyclePeriod > 0)
    {
        // The shortcut wrote blocks without moving the filters: put back the states that
        // the full chain would have after the last block it wrote.
        int position = 0;
        const auto& states = recentStates[(size_t) cycleSlot (cyclePosition)];
        distortion.restore (states, position);
        ladder.restore (states, position);
        compressor.restore (states, position);
    }
    cyclePeriod = 0;
    recentCount = 0;
}

bool ProcessingChain::restOnSilence (juce::AudioBuffer<float>& block) noexcept
{
    const auto n = block.getNumSamples();
    if (cyclePeriod > 0 && n == recentLength)
    {
        cyclePosition = (cyclePosition + 1) % cyclePeriod;
        const auto offset = cycleSlot (cyclePosition) * preparedBlockSize;
        for (int c = 0; c < preparedChannels; ++c)
            juce::FloatVectorOperations::copy (block.getWritePointer (c), recentOutput.getReadPointer (c, offset), n);
        return true;
    }
    if (cyclePeriod > 0)
        forgetSilence(); // resting, but the host's block changed length

    // The block is rendered whole, as without the shortcut: the oversampler snaps tiny
    // states at the end of each call, so a split block would not give the same bits. The
    // last few blocks of silence and the states after each are kept. Once the states repeat
    // those of k blocks before, the chain is periodic: every further block of silence of
    // this length is the one k blocks before it, bit for bit. k = 1 is a fixed point; float
    // filters fed zeros often settle instead into a limit cycle a few ulps above zero, and
    // the snapping at the end of each call takes part in it.
    render (block);
    if (n != recentLength)
    {
        recentLength = n;
        recentCount = 0;
    }
    cycleStart = (cycleStart + 1) % cycleCapacity; // the newest slot, while not resting
    snapshot (recentStates[(size_t) cycleStart]);
    for (int c = 0; c < preparedChannels; ++c)
        recentOutput.copyFrom (c, cycleStart * preparedBlockSize, block, c, 0, n);
    recentCount = juce::jmin (recentCount + 1, cycleCapacity);

    const auto& newest = recentStates[(size_t) cycleStart];
    for (int k = 1; k < recentCount; ++k)
        if (newest.sameAs (recentStates[(size_t) ((cycleStart - k + cycleCapacity) % cycleCapacity)]))
        {
            cyclePeriod = k;
            cycleStart = (cycleStart - k + 1 + cycleCapacity) % cycleCapacity;
            cyclePosition = k - 1; // the block just written
            break;
        }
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
    forgetSilence();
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
