#pragma once

#include "dsp/kernels/StateSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

namespace skarnel::dsp
{
// Finds where a processor fed silence has become periodic, and then writes its output
// without running it.
//
// Processing is deterministic: the same states, the same input and the same block length
// give the same output and the same states afterwards. So once the states after a block
// of silence equal those k blocks before, every further block of silence of that length
// is the one k blocks before it, bit for bit. k = 1 is a fixed point; float filters fed
// zeros often settle instead into a limit cycle a few ulps above zero.
//
// The owner renders each block of silence itself and hands it over with the states after
// it (remember); once a cycle is found, replay writes the kept blocks in turn. When the
// silence ends, stop hands back the states the processor would have after the last block
// replayed, to be put back before it runs again.
class SilenceReplay
{
public:
    static constexpr int maxBlocks = 16;     // the longest cycle looked for, in blocks
    static constexpr int maxSamples = 16384; // per channel, over all the blocks kept

    // Sizes the ring of blocks for blocks of up to 'blockSize' samples; allocates.
    void prepare (int numChannels, int blockSize);

    bool isReplaying() const noexcept { return cyclePeriod > 0; }
    int period() const noexcept { return cyclePeriod; }

    // While replaying, writes the cycle's next block into 'block' and returns true, if it
    // has the cycle's length; otherwise writes nothing and returns false.
    bool replay (juce::AudioBuffer<float>& block) noexcept;

    // Keeps 'block', just rendered from silence, and the states after it, which
    // 'writeStates (StateSnapshot&)' writes; then looks for a cycle among the blocks kept.
    // A block of another length than the ones before starts the search again.
    template <typename WriteStates>
    void remember (const juce::AudioBuffer<float>& block, WriteStates&& writeStates) noexcept
    {
        const auto slot = nextSlot (block);
        writeStates (states[(size_t) slot]);
        findCycle (slot);
    }

    // Ends a replay, if there is one, handing 'putBack (const StateSnapshot&)' the states
    // after the last block it wrote; then drops every block kept.
    template <typename PutBack>
    void stop (PutBack&& putBack) noexcept
    {
        if (isReplaying())
            putBack (states[(size_t) slotAfter (firstSlot, position)]);
        forget();
    }

    // Drops every block kept (and a replay, without handing back its states).
    void forget() noexcept { cyclePeriod = keptCount = 0; }

private:
    // Copies 'block' into the slot after the newest and returns that slot.
    int nextSlot (const juce::AudioBuffer<float>& block) noexcept;
    void findCycle (int newest) noexcept;
    int slotAfter (int slot, int steps) const noexcept { return (slot + steps) % capacity; }

    // A ring of 'capacity' slots: slot k's samples start at k * blockLimit.
    std::array<StateSnapshot, maxBlocks> states;
    juce::AudioBuffer<float> blocks;
    int capacity = 2, blockLimit = 0, channels = 0;
    int newestSlot = 0, keptCount = 0, keptLength = 0;
    // A cycle, once found: 'cyclePeriod' slots from 'firstSlot' on; 'position' is the one
    // written last.
    int firstSlot = 0, cyclePeriod = 0, position = 0;
};
} // namespace skarnel::dsp
