// The factory bank as host programs.
#include "ExpectedParameters.h"
#include "TestHelpers.h"

using namespace skarnel;
using namespace skarnel::test;

namespace
{
const auto& bank = skarnel::expected::presets;

// The plain values of all parameters, in the host's order.
std::vector<float> snapshot (VorrikProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

// Records the order in which parameters change.
struct ChangeLog : juce::AudioProcessorListener
{
    std::vector<int> indices;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (Presets, BankMatchesTheTableInEveryField)
{
    // The bank the plug-in ships has 22 presets: the one place the tests write that number
    // (everywhere else it comes from the bank), so that a preset added or dropped is meant.
    ASSERT_EQ (skarnel::expected::numPresets, 22);
    VorrikProcessor p;
    ASSERT_EQ (p.getNumPrograms(), skarnel::expected::numPresets);

    for (int i = 0; i < skarnel::expected::numPresets; ++i)
    {
        const auto& row = bank[i];
        EXPECT_EQ (p.getProgramName (i), row.name);
        p.loadPreset (i);
        EXPECT_EQ (p.getCurrentProgram(), i);

        // Parameters snap to their intervals; the stored floats must land exactly on them.
        for (const auto& parameter : skarnel::expected::parameters)
            EXPECT_NEAR (getParam (p, parameter.id), skarnel::expected::presetValue (row, parameter.id), 1.0e-5f)
                << row.name << " " << parameter.id;

        const auto& preset = p.presets[(size_t) i];
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (preset.values.tubeAmount, row.tube);
        EXPECT_EQ (preset.values.filterCutoff, row.cutoff);
        EXPECT_EQ (preset.values.masterVolume, row.master);
        EXPECT_EQ (preset.values.dryWet, row.mix);
    }
}

TEST (Presets, NewInstanceIsInTheFirstPresetWithDeclaredDefaultsIntact)
{
    VorrikProcessor p;
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::tubeAmount), 0.34f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::filterCutoff), 824.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::masterVolume), -6.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::phatMode), 1.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::filterEnable), 0.0f);

    // A host's "reset to default" goes to the declared default, not the preset.
    auto* cutoff = p.apvts.getParameter (ParamIDs::filterCutoff);
    cutoff->setValueNotifyingHost (cutoff->getDefaultValue());
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::filterCutoff), 20000.0f);
    auto* master = p.apvts.getParameter (ParamIDs::masterVolume);
    master->setValueNotifyingHost (master->getDefaultValue());
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::masterVolume), 0.0f);
}

TEST (Presets, OutOfRangeIndicesAndRenamesChangeNothing)
{
    VorrikProcessor p;
    p.loadPreset (16);
    setParam (p, ParamIDs::tubeAmount, 0.5f); // an edit after loading keeps the index
    const auto before = snapshot (p);

    for (int bad : { skarnel::expected::numPresets, -1, 1000, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (bad);
        p.loadPreset (bad);
        EXPECT_EQ (p.getCurrentProgram(), 16);
        EXPECT_EQ (snapshot (p), before);
        EXPECT_EQ (p.getProgramName (bad), "");
    }

    p.changeProgramName (3, "Mine");
    EXPECT_EQ (p.getProgramName (3), "British Clean");
}

TEST (Presets, LoadingNotifiesInTheBanksColumnOrder)
{
    VorrikProcessor p;
    ChangeLog log;
    p.addListener (&log);
    p.setCurrentProgram (19);
    p.removeListener (&log);

    // The bank's columns (tube, mech, cutoff, reso, comp, phat, dist, filter, comp on,
    // master, mix), then any other parameter, by host index.
    EXPECT_EQ (log.indices, skarnel::expected::presetApplyOrder());
    EXPECT_EQ (p.getCurrentProgram(), 19);
}
