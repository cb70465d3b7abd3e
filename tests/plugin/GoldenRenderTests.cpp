// Golden renders: every factory preset, at two sample rates, two block sizes, mono and
// stereo, through the processor as a host drives it. Each configuration's output is
// hashed bit for bit and compared with the hash recorded when the sound was last
// accepted. Refactoring and optimisation must leave every hash unchanged; a deliberate
// change of sound updates the table in the same commit and says why.
#include "BitHash.h"
#include "ExpectedParameters.h"
#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

using namespace skarnel;
using namespace skarnel::test;

namespace
{
constexpr double renderSeconds = 0.75;

// A signal that drives every stage: a rising sweep, a low note with a decaying envelope,
// bursts of noise that cross full scale, a silent gap, and different material on the
// right channel so the stereo link and the per-channel state are both exercised. It is
// made with the C library's double pow, sin and exp, which round alike on the platforms
// tried so far; GoldenRender.TheTestSignalHasTheRecordedBits tells it apart if one does not.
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
void renderPreset (BitHash& hash, int preset, double sampleRate, int blockSize, int numChannels, bool switchHalfWay = true)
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
        if (switchHalfWay && start <= switchAt && switchAt < start + blockSize)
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

// The hashes of the processing with its own correctly rounded functions (kernels/RoundedExp.h,
// RoundedLog.h, RoundedTanh.h, RoundedTrig.h) in place of the C library's, whose last bits
// differ between platforms: the same on every platform the tests run on.
constexpr GoldenCase goldenCases[] = {
    { 44100.0, 512, 2, 0x52290fa7324d1e1dull },
    { 44100.0, 512, 1, 0x166725d1431bf4ccull },
    { 44100.0, 97, 2, 0xbc0d6b1341c25a0eull },
    { 44100.0, 97, 1, 0x64213b4638eb098bull },
    { 96000.0, 512, 2, 0xe3727f45c3fdde16ull },
    { 96000.0, 512, 1, 0xa049a086fe925eddull },
    { 96000.0, 97, 2, 0xe361a11ee7f81fb7ull },
    { 96000.0, 97, 1, 0x86740bc182d77447ull },
};

} // namespace

TEST (GoldenRender, EveryPresetRendersTheRecordedBits)
{
    const auto numPresets = VorrikProcessor().getNumPrograms();
    ASSERT_EQ (numPresets, skarnel::expected::numPresets);

    for (const auto& c : goldenCases)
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

// The input the renders above start from, so that a platform whose C library makes a
// different test signal shows here rather than as a change of sound.
TEST (GoldenRender, TheTestSignalHasTheRecordedBits)
{
    const struct
    {
        double sampleRate;
        std::uint64_t expectedHash;
    } cases[] = { { 44100.0, 0x106a97a268dcae42ull }, { 96000.0, 0x577ba46f1b8b7483ull } };
    for (const auto& c : cases)
    {
        BitHash hash;
        const auto signal = makeTestSignal (c.sampleRate, 2);
        for (int ch = 0; ch < 2; ++ch)
            hash.add (signal.getReadPointer (ch), signal.getNumSamples());
        std::cout << "golden input, " << c.sampleRate << " Hz: " << hex (hash.value) << "\n";
        EXPECT_EQ (hex (hash.value), hex (c.expectedHash)) << c.sampleRate << " Hz";
    }
}

#ifdef SKARNEL_RENDER_BINARY
// skarnel-render on the golden signal, for every case above and every preset (held for the
// whole render: the renderer has no preset switch), equals the processor driven here bit
// for bit. SKARNEL_RENDER_UNDER_TEST names another renderer binary to hold to it: the
// packaged one (tests/packaging/check-debs.sh).
TEST (GoldenRender, TheRendererGivesTheProcessorsBitsForEveryCaseAndPreset)
{
    const auto* underTest = std::getenv ("SKARNEL_RENDER_UNDER_TEST");
    const juce::String renderer (underTest != nullptr ? underTest : SKARNEL_RENDER_BINARY);
    std::cout << "renderer: " << renderer << "\n";

    juce::TemporaryFile folderName;
    const auto dir = folderName.getFile();
    ASSERT_TRUE (dir.createDirectory());
    const auto numPresets = VorrikProcessor().getNumPrograms();

    for (const auto& c : goldenCases)
    {
        const auto input = dir.getChildFile ("in.wav");
        {
            const auto signal = makeTestSignal (c.sampleRate, c.numChannels);
            input.deleteFile();
            auto stream = input.createOutputStream();
            ASSERT_NE (stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                stream.get(), c.sampleRate, (unsigned int) c.numChannels, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()));
        }

        for (int preset = 0; preset < numPresets; ++preset)
        {
            const auto output = dir.getChildFile ("out-" + juce::String (preset) + ".wav");
            juce::ChildProcess process;
            ASSERT_TRUE (process.start (juce::StringArray { renderer, input.getFullPathName(), output.getFullPathName(),
                                                            "--preset", juce::String (preset), "--block", juce::String (c.blockSize) },
                                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
            const auto messages = process.readAllProcessOutput();
            ASSERT_TRUE (process.waitForProcessToFinish (60000));
            ASSERT_EQ (process.getExitCode(), 0u) << messages;

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> rendered ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
            BitHash fromRenderer;
            for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
                fromRenderer.add (rendered.getReadPointer (ch), rendered.getNumSamples());

            BitHash inProcess;
            renderPreset (inProcess, preset, c.sampleRate, c.blockSize, c.numChannels, false);
            EXPECT_EQ (hex (fromRenderer.value), hex (inProcess.value))
                << c.sampleRate << " Hz, blocks of " << c.blockSize << ", " << c.numChannels << " channel(s), preset " << preset;
            output.deleteFile();
        }
    }
}
#endif
