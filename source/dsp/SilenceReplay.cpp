#include "dsp/SilenceReplay.h"

namespace skarnel::dsp
{
void SilenceReplay::prepare (int numChannels, int blockSize)
{
    channels = juce::jmax (1, numChannels);
    blockLimit = juce::jmax (1, blockSize);
    capacity = juce::jlimit (2, maxBlocks, maxSamples / blockLimit);
    blocks.setSize (channels, capacity * blockLimit);
    newestSlot = keptLength = 0;
    forget();
}

bool SilenceReplay::replay (juce::AudioBuffer<float>& block) noexcept
{
    const auto n = block.getNumSamples();
    if (! isReplaying() || n != keptLength)
        return false;

    position = (position + 1) % cyclePeriod;
    const auto offset = slotAfter (firstSlot, position) * blockLimit;
    for (int c = 0; c < juce::jmin (channels, block.getNumChannels()); ++c)
        juce::FloatVectorOperations::copy (block.getWritePointer (c), blocks.getReadPointer (c, offset), n);
    return true;
}

int SilenceReplay::nextSlot (const juce::AudioBuffer<float>& block) noexcept
{
    const auto n = juce::jmin (block.getNumSamples(), blockLimit);
    if (n != keptLength)
    {
        keptLength = n;
        keptCount = 0;
    }
    newestSlot = slotAfter (newestSlot, 1);
    for (int c = 0; c < juce::jmin (channels, block.getNumChannels()); ++c)
        blocks.copyFrom (c, newestSlot * blockLimit, block, c, 0, n);
    keptCount = juce::jmin (keptCount + 1, capacity);
    return newestSlot;
}

void SilenceReplay::findCycle (int newest) noexcept
{
    for (int k = 1; k < keptCount; ++k)
        if (states[(size_t) newest].sameAs (states[(size_t) slotAfter (newest, capacity - k)]))
        {
            cyclePeriod = k;
            firstSlot = slotAfter (newest, capacity - k + 1);
            position = k - 1; // the block just kept
            return;
        }
}
} // namespace skarnel::dsp
