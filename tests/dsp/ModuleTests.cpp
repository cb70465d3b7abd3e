// What every effect section promises alike, tried on each: one channel runs as the first
// of two, and its declared states are all it carries from one block to the next.
#include "dsp/modules/Compressor.h"
#include "dsp/modules/Distortion.h"
#include "dsp/modules/LadderFilter.h"
#include "Signals.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace skarnel::dsp;
using skarnel::test::fillSine;
using skarnel::test::processInBlocks;

namespace
{
constexpr double fs = 44100.0;
constexpr int block = 128;

// Settings that put each section to work, and a different set to move its ramps to.
template <typename Module>
struct Settings;

template <>
struct Settings<DistortionModule>
{
    static DistortionModule::Parameters working() { return { 0.6f, 0.4f, true }; }
    static DistortionModule::Parameters moved() { return { 0.2f, 0.8f, true }; }
};

template <>
struct Settings<LadderFilter>
{
    static LadderFilter::Parameters working() { return { 800.0f, 0.7f, true }; }
    static LadderFilter::Parameters moved() { return { 3000.0f, 0.2f, true }; }
};

template <>
struct Settings<CompressorModule>
{
    static CompressorModule::Parameters working() { return { 0.7f, true, true }; }
    static CompressorModule::Parameters moved() { return { 0.3f, false, true }; }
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

juce::AudioBuffer<float> loudSignal (int channels, int length, int startSample = 0)
{
    juce::AudioBuffer<float> b (channels, length);
    fillSine (b, fs, 440.0, 0.8f, startSample);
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
