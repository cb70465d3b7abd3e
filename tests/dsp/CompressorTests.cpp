// The one-knob compressor and its Phat mode. (What it shares with the other sections, its
// switch fade and its bits under automation among them: EverySection in ModuleTests.cpp.)
#include "dsp/kernels/GainComputer.h"
#include "dsp/modules/Compressor.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::test;

namespace
{
constexpr double fs = 48000.0;

void prepared (CompressorModule& m, float amount, bool phat, bool on = true, int channels = 2)
{
    m.setParameters ({ amount, phat, on });
    m.prepare (fs, 512, channels);
}

float settledOutput (float amount, bool phat, float input)
{
    CompressorModule m;
    prepared (m, amount, phat);
    juce::AudioBuffer<float> b (2, 512);
    for (int round = 0; round < 100; ++round) // two seconds: far beyond every time constant
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), input, 512);
        m.process (b);
    }
    return b.getSample (0, 511);
}

void run (CompressorModule& m, juce::AudioBuffer<float>& signal)
{
    processInBlocks (signal, 512, [&m] (auto& b) { m.process (b); });
}
} // namespace

TEST (Compressor, SettledFigures)
{
    // Amount 1: -30 dB threshold, 8:1, +12 dB make-up; a 0 dB input gets -26.25 + 12 dB.
    EXPECT_NEAR (settledOutput (1.0f, false, 1.0f), 0.1939f, 5.0e-4f);
    // Phat: 0.35 x input + 0.65 x (shelf gain 2.5 at DC) x compressed.
    EXPECT_NEAR (settledOutput (1.0f, true, 1.0f), 0.665f, 2.0e-3f);
    // Amount 0.001 is faded in but nearly neutral.
    EXPECT_NEAR (settledOutput (0.001f, false, 0.5f) / 0.5f, 1.0f, 2.0e-3f);
    EXPECT_NE (settledOutput (0.001f, false, 0.5f), 0.5f);
}

TEST (Compressor, GainComputerFollowsTheSoftKneeFormulas)
{
    const auto reference = [] (double level, double amount) {
        const auto t = -30.0 * amount, r = 1.0 + 7.0 * amount;
        if (level < t - 3.0) return 0.0;
        if (level > t + 3.0) return t + (level - t) / r - level;
        return (1.0 / r - 1.0) * (level - t + 3.0) * (level - t + 3.0) / 12.0;
    };

    for (float amount : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        const auto s = CompressorModule::settingsFor (amount, (float) fs);
        for (float level : { -160.0f, -60.0f, -40.0f, -34.0f, -33.0f, -31.5f, -30.0f, -28.0f, -27.0f, -20.0f, -10.0f, -3.0f, 0.0f, 6.0f, 12.0f })
        {
            const auto g = GainComputer::gainChangeDb (level, s.thresholdDb, s.ratio);
            EXPECT_NEAR (g, reference (level, amount), 1.0e-4) << "amount " << amount << " level " << level;
            EXPECT_LE (g, 0.0f);
        }
        // Continuous at both knee edges.
        for (float edge : { s.thresholdDb - 3.0f, s.thresholdDb + 3.0f })
            EXPECT_NEAR (GainComputer::gainChangeDb (edge - 1.0e-3f, s.thresholdDb, s.ratio),
                         GainComputer::gainChangeDb (edge + 1.0e-3f, s.thresholdDb, s.ratio), 2.0e-3f);
    }

    const auto full = CompressorModule::settingsFor (1.0f, (float) fs);
    EXPECT_FLOAT_EQ (GainComputer::gainChangeDb (-30.0f, full.thresholdDb, full.ratio), -0.65625f);
    EXPECT_NEAR (full.makeUpGain, 3.981f, 1.0e-3f);
    EXPECT_FLOAT_EQ (full.attackMs, 1.0f);
    EXPECT_FLOAT_EQ (full.releaseMs, 50.0f);
    EXPECT_FLOAT_EQ (full.phatBlend, 0.65f);
}

TEST (Compressor, AttackAfterResetAndReleaseTimes)
{
    for (float amount : { 0.0f, 1.0f })
    {
        CompressorModule m;
        prepared (m, amount, false);
        const auto s = CompressorModule::settingsFor (amount, (float) fs);

        // First non-zero sample after a reset rises with the attack coefficient.
        juce::AudioBuffer<float> one (2, 1);
        one.setSample (0, 0, 0.8f);
        one.setSample (1, 0, 0.2f);
        m.process (one);
        EXPECT_FLOAT_EQ (m.getEnvelope(), (1.0f - s.attackCoeff) * 0.8f);

        // Settle at 1.0, then silence: time to fall by 20 dB is tR x fs x ln 10.
        juce::AudioBuffer<float> loud (2, 48000);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (loud.getWritePointer (c), 1.0f, 48000);
        run (m, loud);
        const auto start = m.getEnvelope();
        int samples = 0;
        while (m.getEnvelope() > 0.1f * start && samples < 100000)
        {
            one.clear();
            m.process (one);
            ++samples;
        }
        const auto expected = s.releaseMs * 0.001 * fs * std::log (10.0);
        EXPECT_NEAR (samples, expected, 2.0) << "amount " << amount;
    }
}

TEST (Compressor, StereoLinkedDetector)
{
    CompressorModule linked, alone;
    prepared (linked, 1.0f, false);
    prepared (alone, 1.0f, false);

    juce::AudioBuffer<float> both (2, 24000), rightOnly (2, 24000), silentRight (2, 24000);
    for (int i = 0; i < 24000; ++i)
    {
        both.setSample (0, i, 0.9f);
        both.setSample (1, i, 0.05f);
        rightOnly.setSample (0, i, 0.0f);
        rightOnly.setSample (1, i, 0.05f);
        silentRight.setSample (0, i, 0.9f);
        silentRight.setSample (1, i, 0.0f);
    }
    run (linked, both);
    run (alone, rightOnly);
    // The loud left channel pulls the right channel's gain down.
    EXPECT_LT (both.getSample (1, 23999), 0.5f * rightOnly.getSample (1, 23999));

    CompressorModule phat;
    prepared (phat, 1.0f, true);
    run (phat, silentRight);
    EXPECT_EQ (silentRight.getMagnitude (1, 0, 24000), 0.0f);
}

TEST (Compressor, PhatSwitchedOnFadesIntoPhatAllAlong)
{
    const auto fade = (int) std::floor (0.005 * fs);
    // Phat switched on: from the end of the fade the output is exactly that of a module
    // that had Phat on all along (same detector, same live shelf).
    CompressorModule switching, phatAllAlong;
    prepared (switching, 0.6f, false);
    prepared (phatAllAlong, 0.6f, true);
    switching.setParameters ({ 0.6f, true, true });
    juce::AudioBuffer<float> a (2, 1024);
    fillSine (a, fs, 90.0, 0.8f);
    juce::AudioBuffer<float> b (a);
    run (switching, a);
    run (phatAllAlong, b);
    EXPECT_NE (a.getSample (0, fade - 2), b.getSample (0, fade - 2));
    for (int i = fade - 1; i < 1024; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
