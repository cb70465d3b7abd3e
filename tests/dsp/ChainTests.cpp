// The processing chain on its own, as tools and tests drive it without the plug-in shell.
#include "dsp/ProcessingChain.h"
#include "ChainFixtures.h"
#include "Signals.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>
#include <cmath>
#include <iostream>
#include <string>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::test;

namespace
{
constexpr double fs = 48000.0;

ChainSettings driven() { return skarnel::test::drivenChainSettings(); }

juce::AudioBuffer<float> render (const ChainSettings& settings, int preparedBlock, int hostBlock, int channels, float amplitude)
{
    juce::AudioBuffer<float> signal (channels, 6000);
    fillSine (signal, fs, 220.0, amplitude);
    ProcessingChain chain;
    chain.prepare (fs, preparedBlock, channels, settings);
    processInBlocks (signal, hostBlock, [&] (auto& block) { chain.process (block, settings, false); });
    return signal;
}
} // namespace

TEST (Chain, OutputIsTheSameWhateverTheHostBlockSize)
{
    // Host blocks longer than the prepared size are split into sub-blocks; the result must
    // not depend on how the host cut the stream. Not to the bit: the oversampler snaps
    // all-pass states below 1e-8 to zero at the end of every call (as the framework's
    // does), and where a call ends moves with the blocks; the states that small differ by
    // less than 1e-6 at the output (-120 dBFS), loud or quiet, with or without the dry mix.
    constexpr float snappingLimit = 1.0e-6f;
    for (const auto amplitude : { 0.9f, 0.01f })
        for (const auto dryWet : { 1.0f, 0.8f })
        {
            auto settings = driven();
            settings.dryWet = dryWet;
            const auto reference = render (settings, 512, 512, 2, amplitude);
            for (const auto& [prepared, host] : { std::pair { 512, 1 }, { 512, 333 }, { 64, 512 }, { 100, 4096 } })
            {
                const auto out = render (settings, prepared, host, 2, amplitude);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        ASSERT_NEAR (out.getSample (c, i), reference.getSample (c, i), snappingLimit)
                            << "amplitude " << amplitude << ", mix " << dryWet << ", " << prepared << "/" << host << " at " << c << ":" << i;
            }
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

namespace
{
// Every section idle but the distortion's oversampler: the Tube stage at the amount where
// the section counts as on but the stage does not yet shape, so the processed signal is
// the input through the oversampler's filters and nothing else.
ChainSettings nearLinear (float dryWet)
{
    ChainSettings s;
    s.distortion = { 0.001f, 0.0f, true };
    s.filter.enabled = false;
    s.compressor.enabled = false;
    s.masterDb = 0.0f;
    s.dryWet = dryWet;
    return s;
}

juce::AudioBuffer<float> renderAt (double sampleRate, const ChainSettings& settings, const juce::AudioBuffer<float>& input)
{
    auto signal = input;
    ProcessingChain chain;
    chain.prepare (sampleRate, 512, signal.getNumChannels(), settings);
    processInBlocks (signal, 512, [&] (auto& block) { chain.process (block, settings, false); });
    return signal;
}
} // namespace

// A partial mix blends the processed signal with a dry copy in phase with it. Blending a
// signal with itself must give that signal: with near-linear processing, every mix gives
// the processed level at every frequency (a dry copy out of phase combs, notching the top
// of the band by up to 20 dB) and, as both paths run the same filters, the same bits.
TEST (Chain, APartialMixOfNearLinearProcessingIsTheProcessedSignal)
{
    const double frequencies[] = { 20, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 7000, 10000, 12000, 15000, 17000, 20000, 30000, 38000 };
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto topOfTest = 0.4 * sampleRate;
        for (const auto mix : { 0.25f, 0.5f, 0.75f })
        {
            std::string table;
            for (const auto hz : frequencies)
            {
                if (hz > topOfTest)
                    continue;
                juce::AudioBuffer<float> tone (1, (int) sampleRate / 4);
                fillSine (tone, sampleRate, hz, 0.5f);
                const auto processed = renderAt (sampleRate, nearLinear (1.0f), tone);
                const auto blended = renderAt (sampleRate, nearLinear (mix), tone);
                const auto settled = (int) sampleRate / 20, length = tone.getNumSamples() - settled;
                const auto deviation = toDb (toneAmplitude (blended.getReadPointer (0, settled), length, sampleRate, hz)
                                             / toneAmplitude (processed.getReadPointer (0, settled), length, sampleRate, hz));
                table += " " + std::to_string ((int) hz) + " Hz " + juce::String (deviation, 2).toStdString() + " dB;";
                EXPECT_NEAR (deviation, 0.0, 0.5) << sampleRate << " Hz, mix " << mix << ", " << hz << " Hz";
            }
            std::cout << "mix " << mix << " at " << sampleRate << " Hz, blend against processed:" << table << "\n";
        }

        // Broadband, both channels, the mix at 0 and ramping up: the same bits as the processed signal.
        juce::AudioBuffer<float> noise (2, (int) sampleRate / 2);
        juce::Random random (31);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        const auto processed = renderAt (sampleRate, nearLinear (1.0f), noise);
        auto blended = noise;
        ProcessingChain chain;
        chain.prepare (sampleRate, 512, 2, nearLinear (0.0f));
        int block = 0;
        processInBlocks (blended, 512, [&] (auto& b) {
            ++block;
            chain.process (b, nearLinear (block < 10 ? 0.0f : block < 20 ? 0.5f : 0.9f), false);
        });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                ASSERT_EQ (blended.getSample (c, i), processed.getSample (c, i)) << sampleRate << " Hz, channel " << c << ", sample " << i;
    }
}
