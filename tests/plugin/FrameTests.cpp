// The processing frame: guards, sub-blocks, mix, master, bypass and the output limit.
#include "TestHelpers.h"

#include <unistd.h>

using namespace skarnel;
using namespace skarnel::test;

namespace
{
constexpr double fs = 44100.0;

struct FrameTest : ::testing::Test
{
    VorrikProcessor processor;
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
        return b;
    }
};
} // namespace

TEST_F (FrameTest, SilenceWhenNeverPreparedAndAfterRelease)
{
    auto block = constant (2, 128, 0.5f);
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);

    processor.prepareToPlay (fs, 128);
    block = constant (2, 128, 0.5f);
    processor.processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 128), 0.0f);

    processor.releaseResources();
    block = constant (2, 128, 0.5f);
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);
}

TEST_F (FrameTest, EmptyBlocksAreLeftUntouched)
{
    auto storage = constant (2, 16, 0.75f);
    juce::AudioBuffer<float> noSamples (storage.getArrayOfWritePointers(), 2, 0);
    juce::AudioBuffer<float> noChannels (storage.getArrayOfWritePointers(), 0, 16);

    for (bool prepared : { false, true })
    {
        if (prepared)
            processor.prepareToPlay (fs, 16);
        processor.processBlock (noSamples, midi);
        processor.processBlock (noChannels, midi);
        EXPECT_EQ (storage.getSample (0, 0), 0.75f);
        EXPECT_EQ (storage.getSample (1, 15), 0.75f);
    }
}

TEST_F (FrameTest, MasterRampIsLinearAndContinuesAcrossSubBlocks)
{
    setNeutral (processor);
    constexpr int prepared = 64;
    processor.prepareToPlay (fs, prepared);

    setParam (processor, ParamIDs::masterVolume, -24.0f);
    const auto rampLength = (int) std::floor (0.01 * fs); // 441
    const auto target = juce::Decibels::decibelsToGain (-24.0f);

    // One host block of 3 x prepared + 1 samples, then the rest in the same shape.
    auto signal = constant (2, 4 * (3 * prepared + 1), 1.0f);
    processInBlocks (signal, 3 * prepared + 1, [this] (auto& b) { processor.processBlock (b, midi); });

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto expected = i < rampLength ? 1.0f + (target - 1.0f) * (float) (i + 1) / (float) rampLength : target;
        ASSERT_NEAR (signal.getSample (0, i), expected, 1.0e-5f) << "sample " << i;
        ASSERT_EQ (signal.getSample (1, i), signal.getSample (0, i));
    }
    EXPECT_NEAR (target, 0.0631f, 1.0e-4f);
}

TEST_F (FrameTest, OutputDoesNotDependOnHostBlockSize)
{
    // A driven preset with every section on: a block-size dependence anywhere in the chain shows.
    VorrikProcessor reference;
    for (auto* p : { &processor, &reference })
        p->loadPreset (19);

    processor.prepareToPlay (fs, 0); // a block size of 0 means sample-by-sample sub-blocks
    reference.prepareToPlay (fs, 512);
    setParam (processor, ParamIDs::tubeAmount, 0.4f); // a ramp in flight during the comparison
    setParam (reference, ParamIDs::tubeAmount, 0.4f);

    juce::AudioBuffer<float> a (2, 3000);
    fillSine (a, fs, 220.0, 0.8f);
    juce::AudioBuffer<float> b (a);

    processInBlocks (a, 300, [&] (auto& block) { processor.processBlock (block, midi); });
    processInBlocks (b, 512, [&] (auto& block) { reference.processBlock (block, midi); });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-5f) << c << ":" << i;
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f);
}

TEST_F (FrameTest, NonFiniteInputBecomesZeroOnTheDryPath)
{
    processor.loadPreset (19);
    setParam (processor, ParamIDs::dryWet, 0.0f);
    // With the distortion switched off nothing delays the processed signal, and the dry
    // copy blended with it is the guarded input itself.
    setParam (processor, ParamIDs::distEnable, 0.0f);
    processor.prepareToPlay (fs, 64);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = { nan, -nan, inf, -inf, 0.5f, -0.25f };

    juce::AudioBuffer<float> block (2, 6);
    for (int i = 0; i < 6; ++i)
        block.setSample (0, i, inputs[i]), block.setSample (1, i, inputs[5 - i]);
    processor.processBlock (block, midi);

    const float expected0[] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -0.25f };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (block.getSample (0, i), expected0[i]) << i;
        EXPECT_EQ (block.getSample (1, i), expected0[5 - i]) << i;
    }

    // Fully wet, the same garbage never leaves as anything but finite, limited samples.
    setParam (processor, ParamIDs::dryWet, 1.0f);
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 6; ++i)
            block.setSample (0, i, inputs[i]), block.setSample (1, i, inputs[i]);
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)) && std::abs (block.getSample (c, i)) <= 2.0f);
    }
}

// (With the distortion on, the dry copy comes through the oversampler's filters, in phase
// with the processed signal: ChainTests hold a mix of near-linear processing to it.)
TEST_F (FrameTest, DryOnlyMixGivesTheLimitedInputWhateverTheMaster)
{
    for (float master : { -24.0f, 0.0f, 12.0f })
    {
        VorrikProcessor p;
        p.loadPreset (19);
        setParam (p, ParamIDs::dryWet, 0.0f);
        setParam (p, ParamIDs::distEnable, 0.0f);
        setParam (p, ParamIDs::masterVolume, master);
        p.prepareToPlay (fs, 32);

        const float inputs[] = { 3.0f, -5.0f, 1.5f, -0.1f, 2.0f };
        const float expected[] = { 2.0f, -2.0f, 1.5f, -0.1f, 2.0f };
        juce::AudioBuffer<float> block (2, 5);
        for (int i = 0; i < 5; ++i)
            block.setSample (0, i, inputs[i]), block.setSample (1, i, inputs[i]);
        p.processBlock (block, midi);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (block.getSample (0, i), expected[i]) << "master " << master << " sample " << i;
    }
}

TEST_F (FrameTest, MasterGainScalesTheProcessedSignal)
{
    setNeutral (processor);
    setParam (processor, ParamIDs::masterVolume, 12.0f);
    processor.prepareToPlay (fs, 256);

    auto block = constant (2, 256, 0.25f);
    processor.processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 255) / 0.25f, 3.981f, 1.0e-3f);
    EXPECT_NEAR (block.getSample (1, 0) / 0.25f, 3.981f, 1.0e-3f);

    // 0.6 x 3.98 exceeds the output limit.
    block = constant (2, 16, 0.6f);
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 15), 2.0f);
}

TEST_F (FrameTest, HostBypassFadesToTheDryInputAndBack)
{
    processor.loadPreset (19);
    processor.prepareToPlay (fs, 512);
    const auto fadeLength = (int) std::floor (0.005 * fs); // 220

    auto warmUp = constant (2, 512, 0.3f);
    processor.processBlock (warmUp, midi);

    auto bypassedBlock = constant (2, 512, 0.3f);
    bypassedBlock.setSample (0, 400, 3.0f);
    processor.processBlockBypassed (bypassedBlock, midi);
    EXPECT_NE (bypassedBlock.getSample (0, fadeLength / 2), 0.3f); // still fading
    for (int i = fadeLength; i < 512; ++i)
        ASSERT_EQ (bypassedBlock.getSample (0, i), i == 400 ? 2.0f : 0.3f) << i;

    // The flag only lasts for the bypassed call: the next ordinary block fades the effect in again.
    auto resumed = constant (2, 512, 0.3f);
    processor.processBlock (resumed, midi);
    EXPECT_GT (std::abs (resumed.getSample (0, 511) - 0.3f), 0.01f);
}

TEST_F (FrameTest, ChannelGuards)
{
    // Mono layout: channel 0 is processed, a surplus host channel is silenced.
    setMono (processor, true);
    setNeutral (processor);
    processor.prepareToPlay (fs, 64);
    auto block = constant (2, 64, 0.5f);
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 63), 0.5f);
    EXPECT_EQ (block.getMagnitude (1, 0, 64), 0.0f);

    // Stereo prepared, one host channel: the whole block is silenced.
    VorrikProcessor stereo;
    setNeutral (stereo);
    stereo.prepareToPlay (fs, 64);
    auto single = constant (1, 64, 0.5f);
    stereo.processBlock (single, midi);
    EXPECT_EQ (single.getMagnitude (0, 64), 0.0f);

    // Stereo prepared, four host channels: two processed, two silenced.
    auto quad = constant (4, 64, 0.5f);
    stereo.processBlock (quad, midi);
    EXPECT_EQ (quad.getSample (1, 10), 0.5f);
    EXPECT_EQ (quad.getMagnitude (2, 0, 64) + quad.getMagnitude (3, 0, 64), 0.0f);
}

TEST_F (FrameTest, AudioThreadNeitherAllocatesLocksNorCallsTheSystem)
{
    if (! RealtimeWatch::available())
        GTEST_SKIP() << "no allocation interception in this build (sanitizer runtime, or Windows)";

    constexpr int prepared = 512;
    constexpr int restingPreset = 19;
    processor.prepareToPlay (fs, prepared);
    juce::AudioBuffer<float> storage (2, 4 * prepared);
    const int blockSizes[] = { 1, 7, 64, 511, 512, 513, 1500, 2048 };
    std::string failure;
    int restedBlocks = 0;

    // The audio thread: every system call on it traps. Presets and parameter moves happen
    // between the watched calls, so ramps and switch fades run inside them.
    const bool trapped = runWithSyscallTrap ([&] {
        juce::Random random (42);
        for (int preset = 0; preset < processor.getNumPrograms() && failure.empty(); ++preset)
        {
            processor.loadPreset (preset);
            for (auto size : blockSizes)
            {
                setParam (processor, ParamIDs::tubeAmount, random.nextFloat());
                setParam (processor, ParamIDs::filterCutoff, 20.0f + 19980.0f * random.nextFloat());
                setParam (processor, ParamIDs::compEnable, (float) (size % 2));
                setParam (processor, ParamIDs::masterVolume, -24.0f + 36.0f * random.nextFloat());

                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, size);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                        block.setSample (c, i, 0.9f * (random.nextFloat() - 0.5f));

                RealtimeWatch watch;
                if (size % 3 == 0)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);

                if (watch.allocations() + watch.locks() + watch.syscalls() != 0 && failure.empty())
                    failure = "preset " + std::to_string (preset) + ", block " + std::to_string (size) + ": "
                        + std::to_string (watch.allocations()) + " allocations, " + std::to_string (watch.locks())
                        + " locks, " + std::to_string (watch.syscalls()) + " system calls (first: "
                        + std::to_string (watch.firstSyscall()) + ")";
            }
        }

        // A long silence: the chain comes to rest and the shortcut writes the blocks, then
        // sound returns and the states are put back. Some settings never come to rest (their
        // filters cycle a few ulps above zero for minutes); this preset rests within seconds.
        processor.loadPreset (restingPreset);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, prepared);
        const auto watched = [&] (const char* what) {
            RealtimeWatch watch;
            processor.processBlock (block, midi);
            if (watch.allocations() + watch.locks() + watch.syscalls() != 0 && failure.empty())
                failure = what;
        };
        constexpr int longestRestSearch = 4000; // blocks: about 43 s
        for (int b = 0; b < longestRestSearch && restedBlocks < 100; ++b)
        {
            block.clear();
            watched ("a block of silence");
            restedBlocks += processor.lastBlockRested() ? 1 : 0;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < prepared; ++i)
                block.setSample (c, i, 0.5f);
        watched ("sound after the shortcut");
    });
    ASSERT_TRUE (trapped) << "the kernel refused the system-call filter";
    EXPECT_EQ (failure, "");
    EXPECT_EQ (restedBlocks, 100) << "the silence shortcut never took over, so it went unwatched";
}

TEST_F (FrameTest, RealtimeWatchSeesAllocationsLocksAndSystemCalls)
{
    // The watch itself must be able to fail, or the test above proves nothing.
    if (! RealtimeWatch::available())
        GTEST_SKIP();
    int syscalls = 0;
    ASSERT_TRUE (runWithSyscallTrap ([&] {
        RealtimeWatch watch;
        const auto result = ::write (-1, "x", 1); // any call at all
        juce::ignoreUnused (result);
        juce::Thread::sleep (1);
        syscalls = watch.syscalls();
    }));
    EXPECT_GE (syscalls, 2);

    RealtimeWatch watch;
    void* volatile raw = std::malloc (64);
    std::free (raw);
    juce::AudioBuffer<float> grown (2, 4096);
    volatile float keep = grown.getSample (1, 4095);
    juce::ignoreUnused (keep);
    juce::CriticalSection lock;
    {
        const juce::ScopedLock sl (lock);
    }
    EXPECT_GE (watch.allocations(), 1);
    EXPECT_GE (watch.locks(), 1);
}
