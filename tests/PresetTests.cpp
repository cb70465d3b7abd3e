// The factory bank as host programs.
#include "TestHelpers.h"

using namespace skarnel::test;

namespace
{
struct Row
{
    const char* name;
    float tube, mech, cutoff, reso, comp;
    bool phat, dist, filter, compOn;
    float master, mix;
};

const Row bank[] = {
    { "Annihilate",              0.34f,  0.0f,   824,   0.05f, 0.905f, true,  true,  false, true,  -6,  1 },
    { "American Crunch",         1.0f,   0.28f,  16000, 0.48f, 0.815f, true,  true,  true,  true,  -10, 1 },
    { "American HiGain",         1.0f,   1.0f,   1097,  0.73f, 0.815f, true,  true,  true,  true,  -12, 1 },
    { "British Clean",           0.075f, 0.05f,  16000, 0.0f,  0.71f,  false, true,  true,  true,  -4,  1 },
    { "British Crunch",          1.0f,   0.28f,  16000, 0.05f, 0.815f, true,  true,  true,  true,  -10, 1 },
    { "British HiGain",          1.0f,   1.0f,   16000, 1.0f,  1.0f,   true,  true,  true,  true,  -11, 1 },
    { "Bass Maker",              0.625f, 0.02f,  402,   0.13f, 0.725f, true,  true,  true,  true,  -6,  1 },
    { "Clean Rainbow",           0.0f,   0.02f,  3092,  1.0f,  0.91f,  false, false, true,  true,  -8,  1 },
    { "Tube Warmth",             0.37f,  0.0f,   16000, 0.19f, 0.0f,   false, true,  true,  false, 0,   1 },
    { "Dark Crunch",             0.0f,   0.895f, 5093,  0.17f, 0.91f,  false, true,  true,  true,  -12, 1 },
    { "Destroyer",               0.94f,  0.8f,   1579,  1.0f,  0.91f,  true,  true,  true,  true,  -12, 1 },
    { "Ultra Phat",              0.985f, 0.18f,  16000, 0.18f, 0.67f,  false, true,  false, true,  -10, 1 },
    { "Distort",                 1.0f,   1.0f,   2104,  1.0f,  0.91f,  true,  true,  true,  true,  -12, 1 },
    { "Dream",                   0.0f,   0.02f,  2583,  0.94f, 0.91f,  false, false, true,  true,  -10, 1 },
    { "More Beef",               0.2f,   0.0f,   1278,  0.0f,  0.78f,  false, true,  false, true,  -7,  1 },
    { "Santana Row",             0.58f,  0.44f,  1729,  0.94f, 0.91f,  false, true,  true,  false, -8,  1 },
    { "Fuzz Filter",             0.76f,  0.205f, 1051,  0.38f, 0.433f, true,  true,  true,  true,  0,   0.27f },
    { "Subtle Master",           0.105f, 0.0f,   16000, 0.1f,  0.1f,   false, true,  true,  true,  0,   1 },
    { "You Were Warned",         0.965f, 0.94f,  2219,  0.35f, 0.39f,  true,  true,  true,  true,  -10, 0.69f },
    { "Turn It To 11",           1.0f,   1.0f,   2132,  1.0f,  1.0f,   true,  true,  true,  true,  -14, 1 },
    { "Tavernik Kick Authority", 0.11f,  0.075f, 15000, 0.02f, 0.76f,  false, true,  true,  true,  -5,  0.92f },
    { "Tavernik Bass Forward",   0.18f,  0.035f, 10000, 0.08f, 0.62f,  true,  true,  true,  true,  -4,  0.88f },
};

// The plain values of all eleven parameters, in the host's order.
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
    VorrikProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 22);

    for (int i = 0; i < 22; ++i)
    {
        const auto& row = bank[i];
        EXPECT_EQ (p.getProgramName (i), row.name);
        p.loadPreset (i);
        EXPECT_EQ (p.getCurrentProgram(), i);

        // Parameters snap to their intervals; the stored floats must land exactly on them.
        const std::pair<const juce::String*, float> expected[] = {
            { &ParamIDs::tubeAmount, row.tube }, { &ParamIDs::mechAmount, row.mech },
            { &ParamIDs::distEnable, row.dist ? 1.0f : 0.0f }, { &ParamIDs::filterCutoff, row.cutoff },
            { &ParamIDs::filterReso, row.reso }, { &ParamIDs::filterEnable, row.filter ? 1.0f : 0.0f },
            { &ParamIDs::compAmount, row.comp }, { &ParamIDs::phatMode, row.phat ? 1.0f : 0.0f },
            { &ParamIDs::compEnable, row.compOn ? 1.0f : 0.0f }, { &ParamIDs::masterVolume, row.master },
            { &ParamIDs::dryWet, row.mix },
        };
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (getParam (p, *id), value, 1.0e-5f) << row.name << " " << *id;

        const auto& preset = p.presets[(size_t) i];
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (preset.tubeAmount, row.tube);
        EXPECT_EQ (preset.filterCutoff, row.cutoff);
        EXPECT_EQ (preset.masterVolume, row.master);
        EXPECT_EQ (preset.dryWet, row.mix);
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

    for (int bad : { 22, -1, 1000, std::numeric_limits<int>::min() })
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

TEST (Presets, LoadingNotifiesInTheRecordsFieldOrder)
{
    VorrikProcessor p;
    ChangeLog log;
    p.addListener (&log);
    p.setCurrentProgram (19);
    p.removeListener (&log);

    // tube, mech, cutoff, reso, comp, phat, dist, filter, comp on, master, mix -- by host index.
    const std::vector<int> fieldOrder { 0, 1, 3, 4, 6, 7, 2, 5, 8, 9, 10 };
    EXPECT_EQ (log.indices, fieldOrder);
    EXPECT_EQ (p.getCurrentProgram(), 19);
}
