// The silence replay on made-up state sequences: a processor whose state after block i is
// a number, and whose block i is filled with that number. The sequence runs into a cycle
// after a few distinct states, as a filter fed zeros does; the replay must find the cycle,
// write exactly what the processor would have written, and hand back the right state.
#include "dsp/SilenceReplay.h"

#include <gtest/gtest.h>
#include <vector>

using namespace skarnel::dsp;

namespace
{
// 'lead' distinct states, then a cycle of 'period' states repeated.
float stateAfterBlock (int i, int lead, int period)
{
    return i < lead ? 1000.0f + (float) i : (float) ((i - lead) % period);
}

struct Run
{
    std::vector<float> written; // the first sample of each block, as it came out
    int replayed = 0;
    int periodFound = 0;
    float handedBack = -1.0f; // the state stop() handed back, or -1
};

// Feeds 'blocks' blocks of 'length' samples, rendering those the replay does not write.
Run feed (int blocks, int length, int lead, int period, int blockLimit = 256)
{
    SilenceReplay replay;
    replay.prepare (2, blockLimit);
    Run run;
    juce::AudioBuffer<float> block (2, length);
    for (int i = 0; i < blocks; ++i)
    {
        block.clear();
        if (replay.replay (block))
            ++run.replayed;
        else
        {
            const auto state = stateAfterBlock (i, lead, period);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), state, length);
            replay.remember (block, [state] (StateSnapshot& into) {
                into.clear();
                into.add (state);
            });
        }
        run.written.push_back (block.getSample (1, length - 1));
    }
    run.periodFound = replay.period();
    replay.stop ([&run] (const StateSnapshot& states) {
        int position = 0;
        run.handedBack = states.read (position);
    });
    return run;
}
} // namespace

TEST (SilenceReplay, WritesWhatTheProcessorWouldAndHandsBackItsLastState)
{
    struct Case
    {
        int lead, period, length, blockLimit;
        bool cycles; // whether the cycle fits in the blocks kept
    };
    const Case cases[] = {
        { 3, 1, 64, 256, true },     // a fixed point
        { 5, 3, 64, 256, true },     // a limit cycle
        { 0, 16, 64, 256, false },   // as long as the ring: a cycle needs one block more
        { 2, 15, 64, 256, true },    // the longest cycle the ring finds
        { 2, 5, 4096, 4096, false }, // 16384 samples hold 4 such blocks: too few for 5
        { 2, 3, 4096, 4096, true },
    };
    constexpr int blocks = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lead " << c.lead << ", period " << c.period << ", length " << c.length);
        const auto run = feed (blocks, c.length, c.lead, c.period, c.blockLimit);
        for (int i = 0; i < blocks; ++i)
            ASSERT_EQ (run.written[(size_t) i], stateAfterBlock (i, c.lead, c.period)) << "block " << i;
        if (c.cycles)
        {
            EXPECT_EQ (run.periodFound, c.period);
            // The cycle is found once it has been rendered once and its first state again.
            EXPECT_EQ (run.replayed, blocks - (c.lead + c.period + 1));
            EXPECT_EQ (run.handedBack, stateAfterBlock (blocks - 1, c.lead, c.period));
        }
        else
        {
            EXPECT_EQ (run.periodFound, 0);
            EXPECT_EQ (run.replayed, 0);
            EXPECT_EQ (run.handedBack, -1.0f); // nothing to put back: the processor ran every block
        }
    }
}

TEST (SilenceReplay, ABlockOfAnotherLengthIsNotReplayedAndRestartsTheSearch)
{
    SilenceReplay replay;
    replay.prepare (1, 128);
    juce::AudioBuffer<float> block (1, 128), shorter (1, 100);
    const auto remember = [&replay] (juce::AudioBuffer<float>& b, float state) {
        b.clear();
        replay.remember (b, [state] (StateSnapshot& into) {
            into.clear();
            into.add (state);
        });
    };
    remember (block, 7.0f);
    remember (block, 7.0f);
    ASSERT_TRUE (replay.isReplaying());

    EXPECT_FALSE (replay.replay (shorter)); // the owner then stops the replay and renders
    replay.stop ([] (const StateSnapshot&) {});
    remember (shorter, 7.0f);
    EXPECT_FALSE (replay.isReplaying()); // one block of the new length is not a cycle yet
    remember (shorter, 7.0f);
    EXPECT_TRUE (replay.isReplaying());
    EXPECT_TRUE (replay.replay (shorter));
    EXPECT_FALSE (replay.replay (block));
}
