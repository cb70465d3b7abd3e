// The project's own filter stages against the framework classes they replace: the same
// bits on random signals, denormal and silent stretches, loud passages, every block
// length, one and two channels, in place and across resets.
#include "dsp/kernels/BiquadPair.h"
#include "dsp/kernels/HalfBandOversampler.h"
#include "reference/FrameworkOversampler.h"
#include "dsp/kernels/ShelfCascade.h"
#include "dsp/kernels/SvfPair.h"
#include "dsp/kernels/TanhBlock.h"
#include "dsp/kernels/RoundedTanh.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace skarnel;
using namespace skarnel::dsp;

namespace
{
// Noise with stretches of silence, of denormal-range values and of loud peaks, so that the
// states pass through every range the framework treats specially.
std::vector<float> awkwardSignal (int length, juce::Random& random)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const auto section = (i / 700) % 5;
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        s[(size_t) i] = section == 0 ? 0.8f * noise
            : section == 1           ? 0.0f
            : section == 2           ? noise * std::numeric_limits<float>::denorm_min() * 1000.0f
            : section == 3           ? 1.0e-9f * noise
                                     : 6.0f * noise;
    }
    return s;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (ShelfCascade, EqualsTwoFrameworkFiltersPerChannelBitForBit)
{
    juce::ScopedNoDenormals noDenormals; // as the processing chain runs
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (const double rate : { 4 * 44100.0, 4 * 48000.0, 4 * 96000.0 })
        for (const int channels : { 1, 2 })
        {
            const auto low = Coefficients::makeLowShelf (rate, 200.0f, 0.7f, 1.8f);
            const auto high = Coefficients::makeHighShelf (rate, 4000.0f, 0.7f, 2.0f);
            juce::dsp::IIR::Filter<float> lowRef[2], highRef[2];
            for (int c = 0; c < 2; ++c)
            {
                lowRef[c].coefficients = new Coefficients (*low);
                highRef[c].coefficients = new Coefficients (*high);
            }
            ShelfCascade cascade;
            cascade.setSections (BiquadSection::from (*low), BiquadSection::from (*high));
            cascade.reset();

            juce::Random random (channels * 1000 + (int) rate);
            std::vector<float> signal[2] = { awkwardSignal (20000, random), awkwardSignal (20000, random) };
            std::vector<float> ours[2] = { signal[0], signal[1] };
            for (int start = 0; start < 20000;)
            {
                const auto n = juce::jmin (20000 - start, 1 + random.nextInt (300));
                float* right = ours[channels - 1].data() + start;
                cascade.process (ours[0].data() + start, right, ours[0].data() + start, right, n); // in place
                start += n;
            }
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 20000; ++i)
                {
                    const auto expected = highRef[c].processSample (lowRef[c].processSample (signal[c][(size_t) i]));
                    ASSERT_TRUE (sameBits (ours[c][(size_t) i], expected))
                        << "rate " << rate << ", " << channels << " channel(s), channel " << c << ", sample " << i
                        << ": " << ours[c][(size_t) i] << " against " << expected;
                }
        }
}

TEST (HalfBandOversampler, EqualsTheFrameworkOversamplerBitForBit)
{
    juce::ScopedNoDenormals noDenormals;
    for (const int channels : { 1, 2 })
    {
        constexpr int maxBlock = 257;
        auto reference = skarnel::reference::createFrameworkOversampler (channels);
        reference->initProcessing ((size_t) maxBlock);
        reference->reset();
        HalfBandOversampler ours;
        ours.prepare (channels, maxBlock);

        juce::Random random (channels);
        const std::vector<float> signal[2] = { awkwardSignal (30000, random), awkwardSignal (30000, random) };
        juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);
        for (int start = 0, block = 0; start < 30000; ++block)
        {
            const auto n = juce::jmin (30000 - start, block % 7 == 0 ? 1 : 1 + random.nextInt (maxBlock));
            if (block == 60)
            {
                reference->reset();
                ours.reset();
            }
            // Now and then a stereo instance gets a block of its first channel only.
            const auto active = channels == 2 && block % 11 == 5 ? 1 : channels;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    a.setSample (c, i, signal[c][(size_t) (start + i)]), b.setSample (c, i, signal[c][(size_t) (start + i)]);

            juce::dsp::AudioBlock<float> hostBlock (a.getArrayOfWritePointers(), (size_t) active, (size_t) n);
            auto up = reference->processSamplesUp (hostBlock);
            auto* const* oursUp = ours.processUp (b.getArrayOfReadPointers(), active, n);
            for (int c = 0; c < active; ++c)
                for (int i = 0; i < 4 * n; ++i)
                {
                    ASSERT_TRUE (sameBits (oursUp[c][i], up.getSample (c, i))) << channels << " ch, block " << block << ", up " << c << ":" << i;
                    // Something nonlinear in between, the same on both sides.
                    const auto shaped = std::tanh (3.0f * up.getSample (c, i));
                    up.setSample (c, i, shaped);
                    oursUp[c][i] = shaped;
                }

            reference->processSamplesDown (hostBlock);
            ours.processDown (b.getArrayOfWritePointers(), active, n);
            for (int c = 0; c < active; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (b.getSample (c, i), a.getSample (c, i))) << channels << " ch, block " << block << ", down " << c << ":" << i;
            start += n;
        }
    }
}

TEST (BiquadPair, EqualsOneFrameworkFilterPerChannelBitForBit)
{
    juce::ScopedNoDenormals noDenormals;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (const double rate : { 44100.0, 96000.0 })
    {
        const auto shelf = Coefficients::makeLowShelf (rate, 120.0f, 0.7f, 2.5f);
        juce::dsp::IIR::Filter<float> reference[2];
        for (auto& f : reference)
            f.coefficients = new Coefficients (*shelf);
        BiquadPair pair;
        pair.setSection (BiquadSection::from (*shelf));
        pair.reset();

        juce::Random random ((int) rate);
        const auto left = awkwardSignal (20000, random), right = awkwardSignal (20000, random);
        for (size_t i = 0; i < left.size(); ++i)
        {
            float l = left[i], r = right[i];
            pair.process (l, r);
            ASSERT_TRUE (sameBits (l, reference[0].processSample (left[i]))) << rate << " left " << i;
            ASSERT_TRUE (sameBits (r, reference[1].processSample (right[i]))) << rate << " right " << i;
        }
    }
}

TEST (SvfPair, EqualsTheFrameworkStateVariableFilterUnderAutomation)
{
    juce::ScopedNoDenormals noDenormals;
    for (const double rate : { 44100.0, 192000.0 })
    {
        juce::dsp::StateVariableTPTFilter<float> reference[2];
        for (auto& f : reference)
        {
            f.prepare ({ rate, 512, 1 });
            f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        }
        SvfPair pair;
        pair.prepare (rate);

        juce::Random random ((int) rate + 1);
        const auto left = awkwardSignal (20000, random), right = awkwardSignal (20000, random);
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (i % 97 == 0) // a new cutoff and resonance now and then, as the ramps give them
            {
                const auto cutoff = 20.0f * std::pow (900.0f, random.nextFloat());
                const auto q = 0.5f + 8.0f * random.nextFloat();
                pair.setCutoffFrequency (cutoff);
                pair.setResonance (q);
                for (auto& f : reference)
                    f.setCutoffFrequency (cutoff), f.setResonance (q);
            }
            float l = left[i], r = right[i];
            pair.process (l, r);
            ASSERT_TRUE (sameBits (l, reference[0].processSample (0, left[i]))) << rate << " left " << i;
            ASSERT_TRUE (sameBits (r, reference[1].processSample (0, right[i]))) << rate << " right " << i;
        }
    }
}

TEST (TanhArray, EveryPathGivesTheScalarBits)
{
    // Edges (zero, signs, the saturation point, infinities, NaN, denormals) and a sweep.
    std::vector<float> in { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, std::numeric_limits<float>::denorm_min(), 9.999999f, 10.0f, -10.0f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 0.5f, -3.25f };
    juce::Random random (5);
    for (int i = 0; i < 200000; ++i)
        in.push_back ((random.nextFloat() * 2.0f - 1.0f) * (i % 3 == 0 ? 12.0f : i % 3 == 1 ? 1.0f
                                                                                            : 1.0e-4f));

    std::vector<float> expected (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        expected[i] = roundedtanh::tanh (in[i]);

    const auto check = [&] (void (*path) (const float*, float*, int), const char* name) {
        for (const int length : { (int) in.size(), 7, 1 })
        {
            std::vector<float> out ((size_t) length);
            path (in.data(), out.data(), length);
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (sameBits (out[(size_t) i], expected[(size_t) i]) || (std::isnan (out[(size_t) i]) && std::isnan (expected[(size_t) i])))
                    << name << " at " << in[(size_t) i];
        }
    };
    check (roundedtanh::tanhArrayPairs, "SSE2 pairs");
    check (roundedtanh::tanhArray, "dispatched");
    if (roundedtanh::tanhArrayFourAvailable())
        check (roundedtanh::tanhArrayFour, "AVX2");
    else
        GTEST_SKIP() << "no AVX2 on this processor: its path was not run";
}
