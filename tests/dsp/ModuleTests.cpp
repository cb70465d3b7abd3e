// What every effect section promises alike, tried on each: one channel runs as the first
// of two, its declared states are all it carries from one block to the next, switched off
// it fades to its exact input, and under random automation it gives the bits of its
// formulas evaluated plainly on every sample.
#include "dsp/kernels/MultiplicativeRamp.h"
#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"
#include "dsp/modules/Compressor.h"
#include "dsp/modules/Distortion.h"
#include "dsp/modules/LadderFilter.h"
#include "reference/FrameworkOversampler.h"
#include "Signals.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <vector>

using namespace skarnel::dsp;
using skarnel::test::fillSine;
using skarnel::test::processInBlocks;

namespace
{
constexpr double fs = 44100.0;
constexpr int block = 128;

// The rates the sections are tried at where the rate enters their formulas.
constexpr double rates[] = { 44100.0, 48000.0 };

// Every section's switch fade: a straight line over 5 ms, and at its ends exactly the
// section's input or its output.
constexpr double switchFadeSeconds = 0.005;

// A setting to switch a section to, and whether it switches the section off.
template <typename Parameters>
struct Switching
{
    Parameters settings;
    bool off;
};

// Per section: settings that put it to work, a different set to move its ramps to, the
// settings that switch it off beside the nearest that keep it on, and a random move of
// its automation that now and then switches it off.
template <typename Module>
struct Settings;

template <>
struct Settings<DistortionModule>
{
    using Parameters = DistortionModule::Parameters;
    static Parameters working() { return { 0.6f, 0.4f, true }; }
    static Parameters moved() { return { 0.2f, 0.8f, true }; }

    static std::vector<Switching<Parameters>> switching()
    {
        // clang-format off
        return {
            { { 0.0f, 0.0f, true }, true }, { { 0.0009f, 0.0009f, true }, true }, { { 0.8f, 0.6f, false }, true },
            { { 0.001f, 0.0f, true }, false }, { { 0.0f, 0.001f, true }, false },
        };
        // clang-format on
    }

    static Parameters random (juce::Random& r)
    {
        const auto tube = r.nextInt (4) == 0 ? 0.0f : r.nextFloat();
        const auto mech = r.nextInt (4) == 0 ? 0.0f : r.nextFloat();
        const auto on = r.nextInt (5) != 0;
        return { tube, mech, on };
    }
};

template <>
struct Settings<LadderFilter>
{
    using Parameters = LadderFilter::Parameters;
    static Parameters working() { return { 800.0f, 0.7f, true }; }
    static Parameters moved() { return { 3000.0f, 0.2f, true }; }

    // At or above 18 kHz with resonance below 0.05 the filter is transparent, so it fades out.
    static std::vector<Switching<Parameters>> switching()
    {
        // clang-format off
        return {
            { { 18000.0f, 0.049f, true }, true }, { { 20000.0f, 0.0f, true }, true }, { { 1000.0f, 0.5f, false }, true },
            { { 18000.0f, 0.05f, true }, false }, { { 17999.0f, 0.0f, true }, false },
        };
        // clang-format on
    }

    static Parameters random (juce::Random& r)
    {
        if (r.nextInt (6) == 0) // the transparent corner
        {
            const auto cutoff = 18000.0f + 2000.0f * r.nextFloat();
            const auto resonance = 0.049f * r.nextFloat();
            return { cutoff, resonance, true };
        }
        const auto cutoff = 20.0f + 19980.0f * r.nextFloat() * r.nextFloat();
        const auto resonance = 0.05f + 0.95f * r.nextFloat();
        const auto on = r.nextInt (5) != 0;
        return { cutoff, resonance, on };
    }
};

template <>
struct Settings<CompressorModule>
{
    using Parameters = CompressorModule::Parameters;
    static Parameters working() { return { 0.7f, true, true }; }
    static Parameters moved() { return { 0.3f, false, true }; }

    static std::vector<Switching<Parameters>> switching()
    {
        // clang-format off
        return {
            { { 0.0009f, false, true }, true }, { { 0.0009f, true, true }, true },
            { { 0.8f, false, false }, true }, { { 0.8f, true, false }, true },
            { { 0.001f, false, true }, false }, { { 0.001f, true, true }, false },
        };
        // clang-format on
    }

    static Parameters random (juce::Random& r)
    {
        const auto amount = r.nextInt (8) == 0 ? 0.0009f * r.nextFloat() : r.nextFloat();
        const auto phat = r.nextBool();
        const auto on = r.nextInt (4) != 0;
        return { amount, phat, on };
    }
};

// The switch fade as the formulas have it, sample by sample.
struct SwitchFade
{
    SwitchFade (double rate, bool on)
    {
        ramp.reset (rate, switchFadeSeconds);
        ramp.setCurrentAndTargetValue (on ? 1.0f : 0.0f);
    }
    void aim (bool on) { ramp.setTargetValue (on ? 1.0f : 0.0f); }
    float next() { return ramp.getNextValue(); }
    static float blend (float input, float output, float fade)
    {
        return fade == 1.0f ? output : (fade == 0.0f ? input : input + fade * (output - input));
    }

    juce::SmoothedValue<float> ramp;
};

// Each section's formulas evaluated plainly on every sample, from the framework's own
// ramps, filters and oversampler: what the section must give bit for bit, however it
// reuses values while its ramps rest and however it splits a block into chunks.
template <typename Module>
class PlainEvaluation;

// tanh of a float, evaluated in double precision and rounded once to single precision:
// the single-precision tanh the Tube stage promises, independent of its own routine.
float tanhRoundedOnce (float v)
{
    return (float) std::tanh ((double) v);
}

template <>
class PlainEvaluation<DistortionModule>
{
public:
    using Parameters = DistortionModule::Parameters;
    static constexpr int factor = 4;

    PlainEvaluation (double rate, int maximumBlock, const Parameters& start)
        : oversampler (skarnel::reference::createFrameworkOversampler (2)),
          fade (rate, turnsOn (start))
    {
        oversampler->initProcessing ((size_t) maximumBlock);
        oversampler->reset();
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        const auto low = Coefficients::makeLowShelf (factor * rate, 200.0f, 0.7f, 1.8f);
        const auto high = Coefficients::makeHighShelf (factor * rate, 4000.0f, 0.7f, 2.0f);
        for (size_t c = 0; c < 2; ++c)
        {
            lowShelf[c].coefficients = low;
            highShelf[c].coefficients = high;
            lowShelf[c].reset();
            highShelf[c].reset();
        }
        tube.reset (factor * rate, 0.01);
        mech.reset (factor * rate, 0.01);
        tube.setCurrentAndTargetValue (start.tubeAmount);
        mech.setCurrentAndTargetValue (start.mechAmount);
    }

    void setTargets (const Parameters& p)
    {
        tube.setTargetValue (p.tubeAmount);
        mech.setTargetValue (p.mechAmount);
        fade.aim (turnsOn (p));
    }

    void process (juce::AudioBuffer<float>& signal)
    {
        const juce::AudioBuffer<float> dry (signal);
        juce::dsp::AudioBlock<float> host (signal);
        auto up = oversampler->processSamplesUp (host);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const auto t = tube.getNextValue(), m = mech.getNextValue();
            for (size_t c = 0; c < 2; ++c)
            {
                const auto x = up.getSample ((int) c, (int) i);
                const auto shapedTube = t > 0.001f ? x + ((tanhRoundedOnce ((1.0f + 19.0f * t) * x + 0.08f * t) - tanhRoundedOnce (0.08f * t)) - x) * t : x;
                const auto u = (1.0f + 29.0f * m) * highShelf[c].processSample (lowShelf[c].processSample (x));
                const auto k = 0.15f * m;
                const auto clipped = u > 1.0f ? 1.0f - k : (u < -1.0f ? -(1.0f - k) : u - k * u * u * u);
                up.setSample ((int) c, (int) i, m > 0.001f ? shapedTube + (clipped - shapedTube) * m : shapedTube);
            }
        }
        oversampler->processSamplesDown (host);
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const auto s = fade.next();
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, i, SwitchFade::blend (dry.getSample (c, i), signal.getSample (c, i), s));
        }
    }

private:
    static bool turnsOn (const Parameters& p) { return p.enabled && (p.tubeAmount >= 0.001f || p.mechAmount >= 0.001f); }

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::array<juce::dsp::IIR::Filter<float>, 2> lowShelf, highShelf;
    juce::SmoothedValue<float> tube, mech;
    SwitchFade fade;
};

template <>
class PlainEvaluation<LadderFilter>
{
public:
    using Parameters = LadderFilter::Parameters;

    PlainEvaluation (double rate, int maximumBlock, const Parameters& start) : top (0.4f * (float) rate), fade (rate, turnsOn (start))
    {
        for (auto& f : plain)
        {
            f.prepare ({ rate, (juce::uint32) maximumBlock, 1 });
            f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            f.reset();
        }
        cutoff.reset (rate, 0.015); // the framework's multiplicative ramp with our log and exp (FilterTests.cpp)
        resonance.reset (rate, 0.01);
        cutoff.setCurrentAndTargetValue (juce::jlimit (20.0f, top, start.cutoffHz));
        resonance.setCurrentAndTargetValue (start.resonance);
    }

    void setTargets (const Parameters& p)
    {
        cutoff.setTargetValue (juce::jlimit (20.0f, top, p.cutoffHz));
        resonance.setTargetValue (p.resonance);
        fade.aim (turnsOn (p));
    }

    void process (juce::AudioBuffer<float>& signal)
    {
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const auto f = cutoff.getNextValue();
            const auto q = 3.5f * resonance.getNextValue() + 0.7071f;
            const auto s = fade.next();
            for (int c = 0; c < 2; ++c)
            {
                plain[(size_t) c].setCutoffFrequency (f);
                plain[(size_t) c].setResonance (q);
                const auto x = signal.getSample (c, i);
                signal.setSample (c, i, SwitchFade::blend (x, plain[(size_t) c].processSample (0, x), s));
            }
        }
    }

private:
    static bool turnsOn (const Parameters& p) { return p.enabled && ! (p.cutoffHz >= 18000.0f && p.resonance < 0.05f); }

    float top;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> plain;
    MultiplicativeRamp cutoff;
    juce::SmoothedValue<float> resonance;
    SwitchFade fade;
};

template <>
class PlainEvaluation<CompressorModule>
{
public:
    using Parameters = CompressorModule::Parameters;

    PlainEvaluation (double rate, int /*maximumBlock*/, const Parameters& start) : fs ((float) rate), fade (rate, turnsOn (start))
    {
        amount.reset (rate, 0.01);
        phat.reset (rate, 0.005);
        amount.setCurrentAndTargetValue (start.amount);
        phat.setCurrentAndTargetValue (start.phat ? 1.0f : 0.0f);
        const auto shelfCoefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf (rate, 120.0f, 0.7f, 2.5f);
        for (auto& f : shelf)
        {
            f.coefficients = shelfCoefficients;
            f.reset();
        }
    }

    void setTargets (const Parameters& p)
    {
        amount.setTargetValue (p.amount);
        phat.setTargetValue (p.phat ? 1.0f : 0.0f);
        fade.aim (turnsOn (p));
    }

    // exp, log10 and 10^x are the processing's own correctly rounded ones, proven in
    // RoundedMathProofs.cpp.
    void process (juce::AudioBuffer<float>& signal)
    {
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const auto a = amount.getNextValue(), h = phat.getNextValue(), s = fade.next();
            const auto tA = 10.0f - 9.0f * a, tR = 150.0f - 100.0f * a;
            const auto att = roundedmath::exp (-1.0f / (tA * 0.001f * fs));
            const auto rel = roundedmath::exp (-1.0f / (tR * 0.001f * fs));
            const auto threshold = -30.0f * a, ratio = 1.0f + 7.0f * a;
            const auto makeUp = roundedmath::exp10 (12.0f * a / 20.0f);
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                peak = std::abs (signal.getSample (c, i)) > peak ? std::abs (signal.getSample (c, i)) : peak;
            const auto k = peak > envelope ? att : rel;
            envelope = k * envelope + (1.0f - k) * peak;
            const auto levelDb = 20.0f * roundedmath::log10 (std::max (envelope, 1.0e-8f));
            float gainDb = 0.0f;
            if (levelDb > threshold + 3.0f)
                gainDb = threshold + (levelDb - threshold) / ratio - levelDb;
            else if (levelDb >= threshold - 3.0f)
                gainDb = (1.0f / ratio - 1.0f) * (levelDb - threshold + 3.0f) * (levelDb - threshold + 3.0f) / 12.0f;
            const auto g = makeUp * roundedmath::exp10 (gainDb / 20.0f);
            const auto p = 0.2f + 0.45f * a;
            for (int c = 0; c < 2; ++c)
            {
                const auto x = signal.getSample (c, i);
                const auto y = g * x;
                const auto z = shelf[(size_t) c].processSample (y);
                const auto q = (1.0f - p) * x + p * z;
                const auto u = h == 1.0f ? q : y + h * (q - y);
                signal.setSample (c, i, SwitchFade::blend (x, u, s));
            }
        }
    }

private:
    static bool turnsOn (const Parameters& p) { return p.enabled && p.amount >= 0.001f; }

    float fs;
    juce::SmoothedValue<float> amount, phat;
    std::array<juce::dsp::IIR::Filter<float>, 2> shelf;
    float envelope = 0.0f;
    SwitchFade fade;
};

template <typename Module>
void prepared (Module& m, int channels)
{
    m.setParameters (Settings<Module>::working());
    m.prepare (fs, block, channels);
}

template <typename Module>
void run (Module& m, juce::AudioBuffer<float>& signal)
{
    processInBlocks (signal, block, [&m] (auto& b) { m.process (b); });
}

juce::AudioBuffer<float> loudSignal (int channels, int length, int startSample = 0, double rate = fs)
{
    juce::AudioBuffer<float> b (channels, length);
    fillSine (b, rate, 440.0, 0.8f, startSample);
    return b;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

template <typename Module>
class EverySection : public ::testing::Test
{
};
using Sections = ::testing::Types<DistortionModule, LadderFilter, CompressorModule>;
TYPED_TEST_SUITE (EverySection, Sections);

TYPED_TEST (EverySection, MonoRunsChannelZeroLikeStereo)
{
    TypeParam mono, stereo;
    prepared (mono, 1);
    prepared (stereo, 2);
    auto m = loudSignal (1, 4096);
    auto s = loudSignal (2, 4096);
    run (mono, m);
    run (stereo, s);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (m.getSample (0, i), s.getSample (0, i)) << i;
}

TYPED_TEST (EverySection, PuttingBackItsStatesRepeatsItsOutput)
{
    // A snapshot taken mid-signal and put back later must make the section continue as it
    // did the first time, bit for bit: a state left out of the section's list would carry
    // over from the later moment instead.
    TypeParam section;
    prepared (section, 2);
    auto lead = loudSignal (2, 3000);
    run (section, lead);

    StateSnapshot saved;
    StateContract::snapshot (section, saved);
    auto first = loudSignal (2, 2000, 3000);
    run (section, first);

    StateSnapshot later;
    StateContract::snapshot (section, later);
    ASSERT_FALSE (later.sameAs (saved)) << "the signal moved no state";

    StateContract::restore (section, saved);
    StateSnapshot restored;
    StateContract::snapshot (section, restored);
    EXPECT_TRUE (restored.sameAs (saved));

    auto again = loudSignal (2, 2000, 3000);
    run (section, again);
    EXPECT_TRUE (sameBits (first, again));
}

TYPED_TEST (EverySection, IsSteadyOnlyOnceItsRampsArrive)
{
    TypeParam section;
    prepared (section, 2);
    EXPECT_TRUE (StateContract::isSteady (section));

    section.setParameters (Settings<TypeParam>::moved());
    StateContract::updateTargets (section);
    EXPECT_FALSE (StateContract::isSteady (section));

    // Every ramp and fade takes well under 50 ms.
    auto b = loudSignal (2, (int) (0.05 * fs));
    run (section, b);
    EXPECT_TRUE (StateContract::isSteady (section));
}

TYPED_TEST (EverySection, SwitchedOffFadesToTheExactInput)
{
    // From a working start, each setting that switches the section off fades it to its
    // exact input within the switch fade, and not before its end; the nearest settings
    // that keep it on still change the signal.
    const auto cases = Settings<TypeParam>::switching();
    for (const auto rate : rates)
        for (size_t k = 0; k < cases.size(); ++k)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, case " << k);
            const auto& c = cases[k];
            TypeParam section;
            section.setParameters (Settings<TypeParam>::working());
            section.prepare (rate, block, 2);
            auto warm = loudSignal (2, 4096, 0, rate);
            run (section, warm);

            section.setParameters (c.settings);
            auto signal = loudSignal (2, 2048, 4096, rate);
            const auto input = loudSignal (2, 2048, 4096, rate);
            run (section, signal);

            const auto fade = (int) std::floor (switchFadeSeconds * rate);
            bool exactAfterFade = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = fade - 1; i < 2048; ++i)
                    exactAfterFade = exactAfterFade && signal.getSample (ch, i) == input.getSample (ch, i);
            EXPECT_EQ (exactAfterFade, c.off);
            if (c.off)
            {
                EXPECT_NE (signal.getSample (0, fade - 2), input.getSample (0, fade - 2)) << "the fade ended early";
            }
        }
}

TYPED_TEST (EverySection, MatchesPlainPerSampleEvaluationUnderRandomAutomation)
{
    // Random moves of every setting, switching the section off and on, between blocks of
    // random lengths (so that the section's chunks end anywhere) with now and then a silent
    // block and now and then a long rest in which every ramp arrives.
    constexpr int blocks = 1500;
    constexpr int movesOneBlockIn = 12;
    for (const auto rate : rates)
    {
        SCOPED_TRACE (::testing::Message() << rate << " Hz");
        TypeParam section;
        section.setParameters (Settings<TypeParam>::working());
        section.prepare (rate, block, 2);
        PlainEvaluation<TypeParam> plain (rate, block, Settings<TypeParam>::working());

        juce::Random random (2027);
        for (int b = 0; b < blocks; ++b)
        {
            if (random.nextInt (movesOneBlockIn) == 0)
            {
                const auto moved = Settings<TypeParam>::random (random);
                section.setParameters (moved);
                plain.setTargets (moved);
            }
            const auto n = 1 + random.nextInt (block);
            const auto level = b % 5 == 0 ? 0.0f : 2.0f * random.nextFloat(); // up to hard drive into saturation
            juce::AudioBuffer<float> signal (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    signal.setSample (c, i, level * (random.nextFloat() - 0.5f));
            juce::AudioBuffer<float> expected (signal);

            section.process (signal);
            plain.process (expected);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (signal.getSample (c, i), expected.getSample (c, i)) << "block " << b << " sample " << i;
        }
    }
}
