// The built VST3 bundle, loaded and driven through JUCE's VST3 hosting.
#include "SkarnelIdentity.h"
#include "BusLayouts.h"
#include "ExpectedParameters.h"
#include "HostTestSupport.h"

using namespace skarnel::host;
using skarnel::test::layoutOf;

namespace
{
// Loads the built bundle through JUCE's hosting classes and checks what a host would see: its
// description, parameter list, accepted channel layouts and sound. Each test loads its own
// instance, so no settings carry over between tests. Parameters are addressed by position, and one
// position serves both the expected table and the host's list, so the two must keep the same
// order.
const auto& parameterTable = skarnel::expected::parameters;

// Positions count from 0: tube is 0, cutoff is 3 and mix is 10. They index parameterTable, the
// host's parameters and setHostParameter alike, so an entry out of order would make a test read or
// set a different parameter.
enum Index
{
    tube,
    mech,
    distOn,
    cutoff,
    reso,
    filterOn,
    comp,
    phat,
    compOn,
    master,
    mix
};
} // namespace

TEST (Vst3Host, IdentityAsTheHostSeesIt)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3ForJuceHosting().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, SKARNEL_PRODUCT_NAME);
    EXPECT_EQ (d.manufacturerName, SKARNEL_COMPANY_NAME);
    EXPECT_EQ (d.version, "0.1.5");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), SKARNEL_PRODUCT_NAME);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_TRUE (instance->hasEditor());
}

TEST (Vst3Host, ParametersInOrderWithDefaultsAndPresetValues)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();
    // Ours, then the wrapper's own bypass and program parameters.
    ASSERT_EQ (params.size(), skarnel::expected::numParameters + 2);
    EXPECT_EQ (params[skarnel::expected::numParameters]->getName (100), "Bypass");

    for (int i = 0; i < skarnel::expected::numParameters; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), parameterTable[i].name) << i;
        // This is the declared default, not the current value, so it can be checked before the
        // first preset's values have arrived.
        EXPECT_NEAR (params[i]->getDefaultValue(), parameterTable[i].defaultNormalised, 1.0e-4f) << parameterTable[i].name;
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // A new instance is in its first preset: cutoff 824 Hz, master -6 dB, filter off (the
    // host's parameters learn it through the message thread).
    EXPECT_TRUE (pumpMessagesUntil ([&] { return params[cutoff]->getText (params[cutoff]->getValue(), 100) == "824"; }))
        << "waited for the host to show the first preset's cutoff";
    // Repeats the awaited condition so that a timeout also reports the text actually shown.
    EXPECT_EQ (params[cutoff]->getText (params[cutoff]->getValue(), 100), "824");
    EXPECT_EQ (params[master]->getText (params[master]->getValue(), 100), "-6.0");
    EXPECT_EQ (params[filterOn]->getValue(), 0.0f);
}

TEST (Vst3Host, AcceptsMatchingMonoOrStereoOnly)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    // Matching input and output is not enough: 5.1 on both sides is refused as well.
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
}

TEST (Vst3Host, AudioPassesThroughTheNeutralChainAndIsShapedWhenDriven)
{
    for (bool mono : { false, true })
    {
        // A fresh instance for each pass keeps the driven settings of the stereo pass out of the
        // mono one.
        auto instance = loadVst3 (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (instance->setBusesLayout (layoutOf (set, set)));
        const auto channels = mono ? 1 : 2;

        setHostParameter (*instance, distOn, 0.0f);
        setHostParameter (*instance, filterOn, 0.0f);
        setHostParameter (*instance, compOn, 0.0f);
        // The exact comparison further down holds only if this default leaves the level unchanged.
        setHostParameter (*instance, master, parameterTable[master].defaultNormalised);
        setHostParameter (*instance, mix, 1.0f);
        instance->prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (channels, 512);
        // The offset continues the sine from block to block, and each channel is shifted by c
        // radians, so swapped or duplicated channels would fail the comparison.
        const auto fill = [&] (int offset) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + offset) + (float) c));
        };

        // The first block carries the parameter changes in; its fades end inside it.
        fill (0);
        instance->processBlock (block, midi);
        fill (512);
        instance->processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (c, i), 0.5f * std::sin (0.05f * (float) (i + 512) + (float) c)) << c << ":" << i;

        // Driven, the output is no longer the input.
        setHostParameter (*instance, distOn, 1.0f);
        setHostParameter (*instance, tube, 1.0f);
        for (int round = 0; round < 3; ++round)
        {
            // The offsets are 1024, 1536 and 2048, which is why the check below rebuilds the input
            // from 2048.
            fill (1024 + 512 * round);
            instance->processBlock (block, midi);
        }
        EXPECT_GT (std::abs (block.getSample (0, 300) - 0.5f * std::sin (0.05f * (float) (300 + 2048))), 0.01f);
        instance->releaseResources();
    }
}
