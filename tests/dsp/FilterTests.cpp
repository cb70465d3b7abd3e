// The resonant low-pass: response, clamp and ramps. (What it shares with the other
// sections, its switch fade and its bits under automation among them: EverySection in
// ModuleTests.cpp.)
#include "dsp/modules/LadderFilter.h"
#include "dsp/kernels/MultiplicativeRamp.h"
#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"
#include "ToneMeasure.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::test;

namespace
{
void prepared (LadderFilter& f, double fs, float cutoff, float reso, bool on = true, int block = 512, int channels = 2)
{
    f.setParameters ({ cutoff, reso, on });
    f.prepare (fs, block, channels);
}

void run (LadderFilter& f, juce::AudioBuffer<float>& signal, int block = 512)
{
    processInBlocks (signal, block, [&f] (auto& b) { f.process (b); });
}

// Settled gain of the filter for a sine at 'hz'.
double gainAt (double fs, float cutoff, float reso, double hz)
{
    LadderFilter f;
    prepared (f, fs, cutoff, reso);
    juce::AudioBuffer<float> b (1, (int) fs);
    fillSine (b, fs, hz, 0.1f);
    run (f, b);
    const auto half = b.getNumSamples() / 2;
    return toneAmplitude (b.getReadPointer (0, half), half, fs, hz) / 0.1;
}
} // namespace

TEST (Filter, TwoPoleLowPassResponse)
{
    constexpr double fs = 48000.0;
    // At the cutoff a two-pole low-pass has gain Q: 0.7071 without resonance, 4.2071 at full.
    EXPECT_NEAR (gainAt (fs, 1000.0f, 0.0f, 1000.0), 0.7071, 0.01);
    EXPECT_NEAR (gainAt (fs, 1000.0f, 1.0f, 1000.0), 4.2071, 0.05);
    // Well below the cutoff it passes; above, it falls 12 dB per octave.
    EXPECT_NEAR (gainAt (fs, 1000.0f, 0.0f, 100.0), 1.0, 0.01);
    const auto oneOctave = toDb (gainAt (fs, 500.0f, 0.0f, 2000.0) / gainAt (fs, 500.0f, 0.0f, 4000.0));
    EXPECT_NEAR (oneOctave, 12.0, 0.6);
}

TEST (Filter, CutoffIsClampedToFourTenthsOfTheRate)
{
    // clang-format off
    const struct { double fs; float setting, behavesAs; } cases[] = {
        { 44100.0, 20000.0f, 17640.0f }, { 48000.0, 20000.0f, 19200.0f }, { 48000.0, 5.0f, 20.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        LadderFilter set, reference;
        prepared (set, c.fs, c.setting, 0.5f);
        prepared (reference, c.fs, c.behavesAs, 0.5f);
        juce::AudioBuffer<float> a (2, 4096);
        fillSine (a, c.fs, 9000.0, 0.5f);
        juce::AudioBuffer<float> b (a);
        run (set, a);
        run (reference, b);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << c.fs << " " << c.setting;
    }
}

TEST (Filter, CutoffJumpMovesEvenlyInOctaves)
{
    constexpr double fs = 48000.0;
    LadderFilter f;
    prepared (f, fs, 20.0f, 0.0f);
    f.setParameters ({ 20000.0f, 0.0f, true });

    const auto steps = (int) std::floor (0.015 * fs); // 720
    const auto top = 0.4f * (float) fs;               // the clamp
    juce::AudioBuffer<float> one (2, 1);
    for (int k = 1; k <= steps + 10; ++k)
    {
        one.clear();
        f.process (one);
        const auto expected = k >= steps ? top : 20.0f * std::pow (top / 20.0f, (float) k / (float) steps);
        ASSERT_NEAR (f.getCutoffInForce() / expected, 1.0f, 1.0e-3f) << "step " << k;
    }
}

TEST (Filter, SecondPrepareStartsClean)
{
    // A second prepare: no ramp from the old cutoff, and no state left from before.
    constexpr double fs = 44100.0;
    LadderFilter stereo;
    prepared (stereo, fs, 800.0f, 0.7f, true, 256, 2);
    juce::AudioBuffer<float> s (2, 2048);
    fillSine (s, fs, 700.0, 0.5f);
    run (stereo, s, 256);

    stereo.setParameters ({ 3000.0f, 0.2f, true });
    stereo.prepare (fs, 256, 2);
    LadderFilter fresh;
    prepared (fresh, fs, 3000.0f, 0.2f, true, 256, 2);
    juce::AudioBuffer<float> a (2, 1024);
    fillSine (a, fs, 2500.0, 0.5f);
    juce::AudioBuffer<float> b (a);
    run (stereo, a, 256);
    run (fresh, b, 256);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << i;
}

TEST (Filter, CutoffRampIsTheFrameworksMultiplicativeRampWithOurLogAndExp)
{
    // Random glides between random cutoffs at several rates, through our ramp and through
    // the framework's. Their steps come from the same float operations; only log and exp
    // differ (ours correctly rounded, the C library's not always), so wherever the library
    // gives the same logarithms and exponential as ours the two ramps must agree sample for
    // sample; and the library should agree on most glides, so that this compares something.
    juce::Random random (20261214);
    int glides = 0, comparable = 0;
    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        MultiplicativeRamp ours;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> framework;
        ours.reset (fs, 0.015);
        framework.reset (fs, 0.015);
        ours.setCurrentAndTargetValue (1000.0f);
        framework.setCurrentAndTargetValue (1000.0f);
        for (int g = 0; g < 200; ++g, ++glides)
        {
            const auto target = 20.0f * std::pow (2.0f, random.nextFloat() * 10.0f);
            const auto start = ours.getCurrentValue();
            ASSERT_EQ (start, framework.getCurrentValue());
            const auto argument = (std::log (target) - std::log (start)) / (float) (int) std::floor (0.015 * fs);
            const bool libraryAgrees = std::log (target) == roundedmath::log (target) && std::log (start) == roundedmath::log (start)
                                       && std::exp (argument) == roundedmath::exp (argument);
            ours.setTargetValue (target);
            framework.setTargetValue (target);
            // Half the glides are cut short by the next target, so ramps start mid-way too.
            const auto steps = random.nextBool() ? (int) (0.015 * fs) + 1 : random.nextInt ((int) (0.015 * fs));
            bool same = true;
            for (int i = 0; i < steps; ++i)
                same = ours.getNextValue() == framework.getNextValue() && same;
            EXPECT_TRUE (same || ! libraryAgrees) << fs << " Hz, glide " << g;
            comparable += libraryAgrees ? 1 : 0;
            if (! same) // carry on from the same place
                framework.setCurrentAndTargetValue (ours.getCurrentValue());
        }
    }
    EXPECT_GE (comparable, glides / 2); // glibc agrees on all but a few; any usable library on most
}
