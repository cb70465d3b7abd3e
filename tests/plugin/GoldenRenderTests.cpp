// Golden renders: every factory preset, at two sample rates, two block sizes, mono and
// stereo, through the processor as a host drives it. Each configuration's output is
// hashed bit for bit and compared with the hash recorded when the sound was last
// accepted. Refactoring and optimisation must leave every hash unchanged; a deliberate
// change of sound updates the table in the same commit and says why.
#include "BitHash.h"
#include "TestHelpers.h"

#include <cstdint>
#include <iostream>
#include <sstream>

using namespace skarnel;
using namespace skarnel::test;

namespace
{
constexpr double renderSeconds = 0.75;

// A signal that drives every stage: a rising sweep, a low note with a decaying envelope,
// bursts of noise that cross full scale, a silent gap, and different material on the
// right channel so the stereo link and the per-channel state are both exercised.
juce::AudioBuffer<float> makeTestSignal (double sampleRate, int numChannels)
{
    const auto length = (int) (renderSeconds * sampleRate);
    juce::AudioBuffer<float> signal (numChannels, length);
    juce::Random random (20261213);
    double sweepPhase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto sweepHz = 40.0 * std::pow (500.0, t / renderSeconds);
        sweepPhase += juce::MathConstants<double>::twoPi * sweepHz / sampleRate;
        const auto note = std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) * std::exp (-3.0 * std::fmod (t, 0.25));
        const auto burst = std::fmod (t, 0.2) < 0.02 ? 1.4 * (random.nextDouble() * 2.0 - 1.0) : 0.0;
        const auto gap = (t > 0.45 && t < 0.5) ? 0.0 : 1.0;

        signal.setSample (0, i, (float) (gap * (0.4 * std::sin (sweepPhase) + 0.5 * note + burst)));
        if (numChannels > 1)
            signal.setSample (1, i, (float) (gap * (0.7 * note - 0.3 * std::sin (0.5 * sweepPhase) + 0.5 * burst)));
    }
    return signal;
}

// Renders the preset, switching to the next one half way through, so the ramps and the
// section fades run as well as the settled sound.
void renderPreset (BitHash& hash, int preset, double sampleRate, int blockSize, int numChannels)
{
    VorrikProcessor processor;
    setMono (processor, numChannels == 1);
    processor.loadPreset (preset);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto signal = makeTestSignal (sampleRate, numChannels);
    juce::MidiBuffer midi;
    const auto switchAt = signal.getNumSamples() / 2;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        if (start <= switchAt && switchAt < start + blockSize)
            processor.loadPreset ((preset + 1) % processor.getNumPrograms());
        const auto n = juce::jmin (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), numChannels, start, n);
        processor.processBlock (block, midi);
    }

    for (int c = 0; c < numChannels; ++c)
        hash.add (signal.getReadPointer (c), signal.getNumSamples());
}

struct GoldenCase
{
    double sampleRate;
    int blockSize;
    int numChannels;
    std::uint64_t expectedHash;
};

} // namespace

// Recorded 2026-12-14, when the mix began to blend with a dry copy in phase with the
// processed signal: the renders of the four presets with a mix below 1 ("Fuzz Filter",
// "You Were Warned", "Tavernik Kick Authority", "Tavernik Bass Forward") and of the presets
// that switch to them half way changed; every other preset's render kept its bits.
TEST (GoldenRender, EveryPresetRendersTheRecordedBits)
{
    const GoldenCase cases[] = {
        { 44100.0, 512, 2, 0xc0709beb5f161229ull },
        { 44100.0, 512, 1, 0xd1cf84a0d5757d4aull },
        { 44100.0, 97, 2, 0x4fe934b18c9b386dull },
        { 44100.0, 97, 1, 0x8fb8c305af9385a6ull },
        { 96000.0, 512, 2, 0x07780fc6a9d144caull },
        { 96000.0, 512, 1, 0xfa710599e76319dcull },
        { 96000.0, 97, 2, 0x22d10ea02a656622ull },
        { 96000.0, 97, 1, 0xf0f927ad7021f034ull },
    };

    const auto numPresets = VorrikProcessor().getNumPrograms();
    ASSERT_EQ (numPresets, 22);

    for (const auto& c : cases)
    {
        BitHash all;
        std::ostringstream perPreset;
        for (int preset = 0; preset < numPresets; ++preset)
        {
            BitHash one;
            renderPreset (one, preset, c.sampleRate, c.blockSize, c.numChannels);
            all.combine (one.value);
            perPreset << "  preset " << preset << ": " << hex (one.value) << "\n";
        }
        // Printed as well, so that runs on different machines can be set side by side.
        std::cout << "golden render, " << c.sampleRate << " Hz, blocks of " << c.blockSize << ", " << c.numChannels
                  << " channel(s): " << hex (all.value) << "\n";
        EXPECT_EQ (hex (all.value), hex (c.expectedHash))
            << c.sampleRate << " Hz, blocks of " << c.blockSize << ", " << c.numChannels << " channel(s)\n"
            << perPreset.str();
    }
}
