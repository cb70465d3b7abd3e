// What a host sees of the processor before audio runs: layouts, capabilities, parameters.
#include "SkarnelIdentity.h"
#include "BusLayouts.h"
#include "ExpectedParameters.h"
#include "TestHelpers.h"

using namespace skarnel;
using namespace skarnel::test;

TEST (Identity, NameCapabilitiesAndBuses)
{
    VorrikProcessor p;
    EXPECT_EQ (p.getName(), SKARNEL_PRODUCT_NAME);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Identity, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    // clang-format off
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    // clang-format on

    VorrikProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (p.checkBusesLayoutSupported (noBuses));
}

TEST (Parameters, AllInHostOrderWithRangesAndDefaults)
{
    const auto& table = skarnel::expected::parameters;

    VorrikProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), skarnel::expected::numParameters);

    for (int i = 0; i < skarnel::expected::numParameters; ++i)
    {
        const auto& row = table[i];
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr) << "index " << i << " is not a float parameter";
        EXPECT_EQ (param->paramID, row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), row.defaultValue) << row.id;
    }
    EXPECT_EQ (p.apvts.state.getType().toString(), "VorrikState");
}

TEST (Parameters, NormalisedValuesMapAndSnapLikeTheHostExpects)
{
    VorrikProcessor p;
    auto* cutoff = p.apvts.getParameter (ParamIDs::filterCutoff);
    // clang-format off
    const struct { float normalised, plain; } cutoffCases[] = {
        { 0.0f, 20.0f }, { 0.25f, 217.0f }, { 0.5f, 2002.0f }, { 0.75f, 7678.0f }, { 1.0f, 20000.0f }, { 1.5f, 20000.0f }, { -1.0f, 20.0f },
    };
    // clang-format on
    for (const auto& c : cutoffCases)
    {
        cutoff->setValueNotifyingHost (c.normalised);
        EXPECT_EQ (getParam (p, ParamIDs::filterCutoff), c.plain) << c.normalised;
    }

    auto* phat = p.apvts.getParameter (ParamIDs::phatMode);
    phat->setValueNotifyingHost (0.3f);
    EXPECT_EQ (getParam (p, ParamIDs::phatMode), 0.0f);
    phat->setValueNotifyingHost (0.5f);
    EXPECT_EQ (getParam (p, ParamIDs::phatMode), 1.0f);

    auto* master = p.apvts.getParameter (ParamIDs::masterVolume);
    // clang-format off
    const struct { const char* text; float plain; } masterText[] = {
        { "3.14", 3.1f }, { "-30", -24.0f }, { "99", 12.0f }, { "-6", -6.0f },
    };
    // clang-format on
    for (const auto& c : masterText)
    {
        master->setValueNotifyingHost (master->getValueForText (c.text));
        EXPECT_FLOAT_EQ (getParam (p, ParamIDs::masterVolume), c.plain) << c.text;
    }
    EXPECT_EQ (master->getText (master->getValue(), 100), "-6.0");
    EXPECT_EQ (cutoff->getText (cutoff->getValue(), 100), "20");
}

TEST (Parameters, EachOneChangesWhatIsPlayed)
{
    // From a setting with every section on and every amount half way, moving any one
    // parameter to the far end of its range must change the output: a parameter that
    // never reaches the chain (a missing mapping, an unused setting) fails here by name.
    constexpr double rate = 48000.0;
    constexpr int length = 8192;
    const auto baseValue = [] (const skarnel::expected::Parameter& parameter) {
        if (parameter.start == 0.0f && parameter.end == 1.0f && parameter.interval == 1.0f)
            return 1.0f; // a switch: on
        if (std::string (parameter.id) == "filterCutoff")
            return 2000.0f;
        if (std::string (parameter.id) == "masterVolume")
            return -6.0f;
        return parameter.start + 0.5f * (parameter.end - parameter.start);
    };

    const auto render = [&] (const skarnel::expected::Parameter* moved, float value) {
        VorrikProcessor p;
        p.setPlayConfigDetails (2, 2, rate, 512);
        for (const auto& parameter : skarnel::expected::parameters)
            setParam (p, parameter.id, &parameter == moved ? value : baseValue (parameter));
        p.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> signal (2, length);
        fillSine (signal, rate, 220.0, 0.5f);
        juce::MidiBuffer midi;
        processInBlocks (signal, 512, [&] (auto& block) { p.processBlock (block, midi); });
        return signal;
    };
    const auto reference = render (nullptr, 0.0f);

    for (const auto& parameter : skarnel::expected::parameters)
    {
        const auto base = baseValue (parameter);
        const auto other = base - parameter.start > parameter.end - base ? parameter.start : parameter.end;
        const auto changed = render (&parameter, other);
        float largestDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                largestDifference = std::max (largestDifference, std::abs (changed.getSample (c, i) - reference.getSample (c, i)));
        EXPECT_GT (largestDifference, 1.0e-3f) << parameter.id << " at " << other << " plays the same as at " << base;
    }
}
