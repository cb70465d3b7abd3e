// The processing chain on its own, as tools and tests drive it without the plug-in shell.
#include "dsp/ProcessingChain.h"
#include "ChainFixtures.h"
#include "Signals.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::test;

namespace
{
constexpr double fs = 48000.0;

ChainSettings driven() { return skarnel::test::drivenChainSettings(); }

juce::AudioBuffer<float> render (const ChainSettings& settings, int preparedBlock, int hostBlock, int channels)
{
    juce::AudioBuffer<float> signal (channels, 6000);
    fillSine (signal, fs, 220.0, 0.9f);
    ProcessingChain chain;
    chain.prepare (fs, preparedBlock, channels, settings);
    processInBlocks (signal, hostBlock, [&] (auto& block) { chain.process (block, settings, false); });
    return signal;
}
} // namespace

TEST (Chain, OutputIsTheSameWhateverTheHostBlockSize)
{
    // Host blocks longer than the prepared size are split into sub-blocks; the result
    // must not depend on how the host cut the stream.
    const auto reference = render (driven(), 512, 512, 2);
    for (const auto& [prepared, host] : { std::pair { 512, 1 }, { 512, 333 }, { 64, 512 }, { 100, 4096 } })
    {
        const auto out = render (driven(), prepared, host, 2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << prepared << "/" << host << " at " << c << ":" << i;
    }
}

TEST (Chain, NeutralSettingsAndFullBypassGiveTheInputExactly)
{
    ChainSettings neutral;
    neutral.distortion.enabled = neutral.filter.enabled = neutral.compressor.enabled = false;
    const auto settleSamples = (int) std::floor (0.005 * fs);

    for (const auto& [chainSettings, bypassedFlag] : { std::pair { neutral, false }, { driven(), true } })
    {
        // Named copies: a lambda may not capture structured bindings in C++17.
        const auto settings = chainSettings;
        const auto bypassed = bypassedFlag;
        ProcessingChain chain;
        chain.prepare (fs, 256, 2, settings);
        juce::AudioBuffer<float> signal (2, 4096);
        fillSine (signal, fs, 330.0, 0.5f);
        const juce::AudioBuffer<float> input (signal);
        processInBlocks (signal, 256, [&] (auto& block) { chain.process (block, settings, bypassed); });

        for (int c = 0; c < 2; ++c)
            for (int i = settleSamples; i < signal.getNumSamples(); ++i)
                ASSERT_EQ (signal.getSample (c, i), input.getSample (c, i)) << (bypassed ? "bypassed " : "neutral ") << c << ":" << i;
    }
}

TEST (Chain, SilentUntilPreparedAndAfterRelease)
{
    ProcessingChain chain;
    juce::AudioBuffer<float> block (2, 64);
    fillSine (block, fs, 440.0, 0.5f);
    chain.process (block, driven(), false);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);

    chain.prepare (fs, 64, 2, driven());
    fillSine (block, fs, 440.0, 0.5f);
    chain.process (block, driven(), false);
    EXPECT_GT (block.getMagnitude (0, 64), 0.0f);

    chain.release();
    fillSine (block, fs, 440.0, 0.5f);
    chain.process (block, driven(), false);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
}
