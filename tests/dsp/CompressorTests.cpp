// The one-knob compressor and its Phat mode.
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

TEST (Compressor, InactiveSettingsAndPhatFade)
{
    const auto fade = (int) std::floor (0.005 * fs);
    // clang-format off
    const struct { float amount; bool phat, on; } inactive[] = {
        { 0.0009f, false, true }, { 0.0009f, true, true }, { 0.8f, false, false }, { 0.8f, true, false },
    };
    // clang-format on
    for (const auto& c : inactive)
    {
        CompressorModule m;
        prepared (m, 0.8f, c.phat);
        juce::AudioBuffer<float> warm (2, 4096);
        fillSine (warm, fs, 200.0, 0.7f);
        run (m, warm);

        m.setParameters ({ c.amount, c.phat, c.on });
        juce::AudioBuffer<float> signal (2, 2048);
        fillSine (signal, fs, 200.0, 0.7f, 4096);
        juce::AudioBuffer<float> input (signal);
        run (m, signal);
        EXPECT_NE (signal.getSample (0, fade - 2), input.getSample (0, fade - 2));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = fade - 1; i < 2048; ++i)
                ASSERT_EQ (signal.getSample (ch, i), input.getSample (ch, i)) << i;
    }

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

TEST (Compressor, MatchesPlainPerSampleEvaluationUnderRandomAutomation)
{
    // The module reuses its derived settings while the amount rests and works through the
    // block in chunks; the output must be bit-identical to evaluating every formula on
    // every sample. Block lengths vary, so chunks end anywhere. (exp, log10 and 10^x are
    // the processing's own correctly rounded ones, proven in RoundedMathProofs.cpp.)
    constexpr int maxBlock = 200;
    CompressorModule module;
    prepared (module, 0.5f, false);

    juce::SmoothedValue<float> amount, phat, active;
    amount.reset (fs, 0.01);
    phat.reset (fs, 0.005);
    active.reset (fs, 0.005);
    amount.setCurrentAndTargetValue (0.5f);
    phat.setCurrentAndTargetValue (0.0f);
    active.setCurrentAndTargetValue (1.0f);
    auto shelfCoefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf (fs, 120.0f, 0.7f, 2.5f);
    std::array<juce::dsp::IIR::Filter<float>, 2> shelf { juce::dsp::IIR::Filter<float> (shelfCoefficients), juce::dsp::IIR::Filter<float> (shelfCoefficients) };
    float envelope = 0.0f;

    juce::Random random (99);
    for (int b = 0; b < 1500; ++b)
    {
        const auto n = 1 + random.nextInt (maxBlock);
        juce::AudioBuffer<float> block (2, n);
        if (b % 11 == 0)
        {
            const auto a = random.nextFloat();
            const bool ph = random.nextBool();
            const bool on = random.nextInt (4) != 0;
            module.setParameters ({ a, ph, on });
            amount.setTargetValue (a);
            phat.setTargetValue (ph ? 1.0f : 0.0f);
            active.setTargetValue (on && a >= 0.001f ? 1.0f : 0.0f);
        }
        const auto level = random.nextFloat();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, level * (random.nextFloat() - 0.5f) * (b % 5 == 0 ? 0.0f : 1.0f));
        juce::AudioBuffer<float> expected (block);

        module.process (block);
        for (int i = 0; i < n; ++i)
        {
            const auto a = amount.getNextValue(), h = phat.getNextValue(), s = active.getNextValue();
            const auto tA = 10.0f - 9.0f * a, tR = 150.0f - 100.0f * a;
            const auto att = roundedmath::exp (-1.0f / (tA * 0.001f * (float) fs));
            const auto rel = roundedmath::exp (-1.0f / (tR * 0.001f * (float) fs));
            const auto threshold = -30.0f * a, ratio = 1.0f + 7.0f * a;
            const auto makeUp = roundedmath::exp10 (12.0f * a / 20.0f);
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                peak = std::abs (expected.getSample (c, i)) > peak ? std::abs (expected.getSample (c, i)) : peak;
            const auto k = peak > envelope ? att : rel;
            envelope = k * envelope + (1.0f - k) * peak;
            const auto levelDb = 20.0f * roundedmath::log10 (std::max (envelope, 1.0e-8f));
            float gainDb = 0.0f;
            if (levelDb > threshold + 3.0f) gainDb = threshold + (levelDb - threshold) / ratio - levelDb;
            else if (levelDb >= threshold - 3.0f) gainDb = (1.0f / ratio - 1.0f) * (levelDb - threshold + 3.0f) * (levelDb - threshold + 3.0f) / 12.0f;
            const auto g = makeUp * roundedmath::exp10 (gainDb / 20.0f);
            const auto p = 0.2f + 0.45f * a;
            for (int c = 0; c < 2; ++c)
            {
                const auto x = expected.getSample (c, i);
                const auto y = g * x;
                const auto z = shelf[(size_t) c].processSample (y);
                const auto q = (1.0f - p) * x + p * z;
                const auto u = h == 1.0f ? q : y + h * (q - y);
                expected.setSample (c, i, s == 1.0f ? u : (s == 0.0f ? x : x + s * (u - x)));
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (block.getSample (c, i), expected.getSample (c, i)) << "block " << b << " sample " << i;
    }
}
