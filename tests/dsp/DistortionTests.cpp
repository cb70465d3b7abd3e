// Tube and Mech saturation at four times the host rate. (What the section shares with the
// others, its switch fade and its bits under automation among them: EverySection in
// ModuleTests.cpp.)
#include "dsp/modules/Distortion.h"
#include "reference/FrameworkOversampler.h"
#include "ToneMeasure.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::test;

namespace
{
void prepared (DistortionModule& d, double fs, int block, int channels, float tube, float mech, bool on = true)
{
    d.setParameters ({ tube, mech, on });
    d.prepare (fs, block, channels);
}

void run (DistortionModule& d, juce::AudioBuffer<float>& signal, int block)
{
    processInBlocks (signal, block, [&d] (auto& b) { d.process (b); });
}
} // namespace

TEST (Distortion, StaticTransferAtTheOversampledRate)
{
    // Against the formulas, evaluated independently in double precision.
    const auto tube = [] (double x, float tf) { const double t = tf; return tf > 0.001f ? (1 - t) * x + t * (std::tanh ((1 + 19 * t) * x + 0.08 * t) - std::tanh (0.08 * t)) : x; };
    const auto clip = [] (double s, double m) {
        const auto u = (1 + 29 * m) * s, k = 0.15 * m;
        return u > 1 ? 1 - k : (u < -1 ? -(1 - k) : u - k * u * u * u);
    };

    // clang-format off
    const struct { float t, x; } tubeCases[] = {
        { 1.0f, 0.0f }, { 1.0f, 0.05f }, { 1.0f, -0.05f }, { 1.0f, 0.9f }, { 0.5f, 0.3f },
        { 0.0011f, 0.7f }, { 0.001f, 0.7f }, { 0.0f, -0.4f }, { 0.25f, -1.5f },
    };
    // clang-format on
    for (const auto& c : tubeCases)
        EXPECT_NEAR (DistortionModule::tubeStage (c.x, c.t), tube (c.x, c.t), 2.0e-6) << c.t << ", " << c.x;

    EXPECT_EQ (DistortionModule::tubeStage (0.0f, 1.0f), 0.0f);     // bias offset removed exactly
    EXPECT_EQ (DistortionModule::tubeStage (0.37f, 0.001f), 0.37f); // strictly above 0.001 to act
    // The bias makes the curve asymmetric.
    EXPECT_NE (DistortionModule::tubeStage (0.2f, 1.0f), -DistortionModule::tubeStage (-0.2f, 1.0f));

    // clang-format off
    const struct { float m, s; } mechCases[] = {
        { 1.0f, 0.01f }, { 1.0f, -0.02f }, { 1.0f, 5.0f }, { 1.0f, -5.0f }, { 0.5f, 0.05f }, { 0.2f, 0.1f }, { 0.0f, 0.5f },
    };
    // clang-format on
    for (const auto& c : mechCases)
        EXPECT_NEAR (DistortionModule::mechClipper (c.s, c.m), clip (c.s, c.m), 2.0e-6) << c.m << ", " << c.s;

    EXPECT_FLOAT_EQ (DistortionModule::mechClipper (100.0f, 1.0f), 0.85f);
    EXPECT_FLOAT_EQ (DistortionModule::mechClipper (-100.0f, 1.0f), -0.85f);

    // Continuity at |u| = 1: just inside and just outside agree with the ceiling.
    for (float m : { 0.1f, 0.5f, 1.0f })
    {
        const auto edge = 1.0f / (1.0f + 29.0f * m);
        const auto ceiling = 1.0f - 0.15f * m;
        EXPECT_NEAR (DistortionModule::mechClipper (edge * 0.99999f, m), ceiling, 1.0e-4f);
        EXPECT_NEAR (DistortionModule::mechClipper (edge * 1.00001f, m), ceiling, 1.0e-6f);
    }
}

TEST (Distortion, OversamplingKeepsAliasesFarBelowHostRateShaping)
{
    constexpr double fs = 48000.0, hz = 15000.0;
    constexpr int length = 48000, block = 512, settle = 4800, window = 4800; // 10 Hz bins: every tone on a bin
    constexpr float amplitude = 0.1f;

    juce::AudioBuffer<float> oversampled (1, length);
    fillSine (oversampled, fs, hz, amplitude);
    juce::AudioBuffer<float> naive (oversampled);

    DistortionModule d;
    prepared (d, fs, block, 1, 1.0f, 0.0f);
    run (d, oversampled, block);

    // The same shaping applied directly at the host rate.
    for (int i = 0; i < length; ++i)
        naive.setSample (0, i, DistortionModule::tubeStage (naive.getSample (0, i), 1.0f));

    const auto* os = oversampled.getReadPointer (0, settle);
    const auto* nv = naive.getReadPointer (0, settle);
    const auto fundamentalOs = toneAmplitude (os, window, fs, hz);
    const auto fundamentalNv = toneAmplitude (nv, window, fs, hz);

    // Harmonics 2..5 of 15 kHz fold back to 18, 3, 12 and 21 kHz at 48 kHz.
    for (double alias : { 18000.0, 3000.0, 12000.0, 21000.0 })
    {
        const auto osDb = toDb (toneAmplitude (os, window, fs, alias) / fundamentalOs);
        const auto nvDb = toDb (toneAmplitude (nv, window, fs, alias) / fundamentalNv);
        // The down path's half-band stages stop at -75 and -65 dB: what folds back stays below -70 dB.
        EXPECT_LT (osDb, -70.0) << alias << " Hz with oversampling";
        EXPECT_GT (nvDb - osDb, 30.0) << alias << " Hz: host-rate shaping " << nvDb << " dB";
    }
}

TEST (Distortion, RestingTubeIsABareOversamplerRoundTrip)
{
    constexpr double fs = 44100.0;
    constexpr int block = 256;
    juce::AudioBuffer<float> signal (2, 4096);
    fillSine (signal, fs, 1234.0, 0.7f);
    juce::AudioBuffer<float> reference (signal);

    DistortionModule d;
    prepared (d, fs, block, 2, 0.001f, 0.0f);
    run (d, signal, block);

    auto oversampler = skarnel::reference::createFrameworkOversampler (2);
    oversampler->initProcessing (block);
    oversampler->reset();
    processInBlocks (reference, block, [&] (auto& b) {
        juce::dsp::AudioBlock<float> host (b);
        oversampler->processSamplesUp (host);
        oversampler->processSamplesDown (host);
    });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_EQ (signal.getSample (c, i), reference.getSample (c, i)) << c << ":" << i;

    // It is a real round trip, not a copy: delayed and phase-shifted.
    juce::AudioBuffer<float> input (2, 4096);
    fillSine (input, fs, 1234.0, 0.7f);
    EXPECT_GT (std::abs (signal.getSample (0, 2000) - input.getSample (0, 2000)), 1.0e-3f);
}

TEST (Distortion, AmountRampCountsOversampledSamples)
{
    for (double fs : { 44100.0, 48000.0 })
    {
        DistortionModule d;
        prepared (d, fs, 64, 2, 0.0f, 0.0f);
        d.setParameters ({ 1.0f, 0.0f, true });

        const auto steps = (int) std::floor (0.04 * fs); // 10 ms at four times the rate
        juce::AudioBuffer<float> block (2, 1);
        int oversampled = 0;
        while (d.getTubeInForce() < 1.0f && oversampled < 10 * steps)
        {
            block.clear();
            d.process (block);
            oversampled += 4;
            EXPECT_NEAR (d.getTubeInForce(), juce::jmin (1.0f, (float) oversampled / (float) steps), 1.0e-4f);
        }
        EXPECT_EQ (oversampled, (steps + 3) / 4 * 4) << fs;
    }
}

TEST (Distortion, SilenceStaysSilentAfterReset)
{
    DistortionModule d;
    prepared (d, 44100.0, 256, 2, 1.0f, 1.0f);
    juce::AudioBuffer<float> noise (2, 2048);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            noise.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    run (d, noise, 256);

    d.reset();
    juce::AudioBuffer<float> silence (2, 2048);
    silence.clear();
    run (d, silence, 256);
    EXPECT_EQ (silence.getMagnitude (0, 2048), 0.0f);
}

TEST (Distortion, SecondPrepareRedesignsForTheNewRate)
{
    // Mech 1 with a tiny input keeps the clipper linear, so the output shows the
    // pre-emphasis response times the fixed drive.
    const auto response = [] (DistortionModule& d, double fs, double hz) {
        juce::AudioBuffer<float> b (1, (int) fs / 2);
        fillSine (b, fs, hz, 1.0e-3f);
        run (d, b, 512);
        const auto settled = b.getNumSamples() / 2;
        return toneAmplitude (b.getReadPointer (0, settled), settled, fs, hz) / 1.0e-3;
    };

    DistortionModule reused, fresh;
    prepared (reused, 44100.0, 512, 1, 0.0f, 1.0f);
    prepared (reused, 96000.0, 512, 1, 0.0f, 1.0f);
    prepared (fresh, 96000.0, 512, 1, 0.0f, 1.0f);

    for (double hz : { 100.0, 1000.0, 4000.0, 8000.0 })
    {
        const auto want = response (fresh, 96000.0, hz);
        EXPECT_NEAR (toDb (response (reused, 96000.0, hz) / want), 0.0, 0.01) << hz;
    }
    // The shelves do shape the response: +5.1 dB low and +6 dB high around 30x drive.
    EXPECT_NEAR (toDb (response (fresh, 96000.0, 40.0) / 30.0), toDb (1.8), 0.3);
    EXPECT_NEAR (toDb (response (fresh, 96000.0, 20000.0) / 30.0), toDb (2.0), 0.5);
}
