// The editor: layout, bindings, preset handling and the picture it paints.
#include "gui/PluginEditor.h"
#include "TestHelpers.h"

#include <set>

using namespace skarnel;
using namespace skarnel::gui;

using namespace skarnel::test;

namespace
{
juce::Component* child (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;
    ADD_FAILURE() << "no child named " << name;
    return nullptr;
}

juce::Slider& knob (juce::Component& editor, const juce::String& name) { return *dynamic_cast<juce::Slider*> (child (editor, name)); }
juce::ComboBox& selector (juce::Component& editor) { return *dynamic_cast<juce::ComboBox*> (child (editor, "Factory preset")); }

// Counts preset loads: every load sets the tube amount first, so one load is one change of parameter 0.
struct LoadCounter : juce::AudioProcessorListener
{
    int tubeChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { tubeChanges += index == 0 ? 1 : 0; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

juce::Colour pixelAt (const juce::Image& image, float designX, float designY)
{
    const auto sx = (float) image.getWidth() / 520.0f, sy = (float) image.getHeight() / 640.0f;
    return image.getPixelAt ((int) std::floor (designX * sx), (int) std::floor (designY * sy));
}

float distance (juce::Colour a, juce::Colour b)
{
    return (float) (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()));
}

struct EditorTest : ::testing::Test
{
    VorrikProcessor processor;
    std::unique_ptr<VorrikEditor> editor { dynamic_cast<VorrikEditor*> (processor.createEditor()) };
};
} // namespace

TEST_F (EditorTest, LayoutFollowsTheDesignGridAtEveryScale)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 520);
    EXPECT_EQ (editor->getHeight(), 640);

    // clang-format off
    const struct { const char* name; int x, y, w, h; } design[] = {
        { "Factory preset", 95, 96, 285, 38 }, { "RANDOMIZE", 390, 96, 106, 38 },
        { "DISTORTION", 36, 160, 92, 24 }, { "FILTER", 278, 160, 72, 24 },
        { "COMPRESSOR", 36, 362, 104, 24 }, { "PHAT MODE", 151, 362, 90, 24 },
        { "Tube", 38, 194, 95, 126 }, { "Mech", 143, 194, 95, 126 }, { "Cutoff", 280, 194, 95, 126 },
        { "Resonance", 385, 194, 95, 126 }, { "Comp Amount", 82, 396, 112, 128 },
        { "Master", 280, 396, 95, 128 }, { "Mix", 385, 396, 95, 128 },
    };
    // clang-format on
    for (const auto& d : design)
        EXPECT_EQ (child (*editor, d.name)->getBounds(), juce::Rectangle<int> (d.x, d.y, d.w, d.h)) << d.name;

    // Halves round to the even neighbour.
    editor->setSize (780, 960);
    EXPECT_EQ (child (*editor, "Factory preset")->getBounds(), juce::Rectangle<int> (142, 144, 428, 57));
    EXPECT_EQ (child (*editor, "Mech")->getBounds(), juce::Rectangle<int> (214, 291, 142, 189));
    EXPECT_EQ (child (*editor, "Resonance")->getBounds(), juce::Rectangle<int> (578, 291, 142, 189));
    EXPECT_EQ (child (*editor, "PHAT MODE")->getBounds(), juce::Rectangle<int> (226, 543, 135, 36));

    editor->setSize (416, 512);
    EXPECT_EQ (child (*editor, "Factory preset")->getBounds(), juce::Rectangle<int> (76, 77, 228, 30));
    EXPECT_EQ (child (*editor, "Comp Amount")->getBounds(), juce::Rectangle<int> (66, 317, 90, 102));
}

TEST_F (EditorTest, HostResizeRequestsAreConstrained)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 520.0 / 640.0);

    // clang-format off
    const struct { int w, h; } requests[] = { { 2000, 2000 }, { 100, 100 }, { 600, 600 }, { 700, 1000 } };
    // clang-format on
    for (const auto& r : requests)
    {
        editor->setBoundsConstrained ({ 0, 0, r.w, r.h });
        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 416);
        EXPECT_LE (w, 780);
        EXPECT_GE (h, 512);
        EXPECT_LE (h, 960);
        EXPECT_NEAR ((double) w / h, 0.8125, 0.01) << r.w << "x" << r.h;
    }
}

TEST_F (EditorTest, KnobsAndSwitchesFollowTheirParametersBothWays)
{
    // clang-format off
    const struct { const char* knob; const juce::String& id; float value; } knobs[] = {
        { "Tube", ParamIDs::tubeAmount, 0.42f }, { "Mech", ParamIDs::mechAmount, 0.7f },
        { "Cutoff", ParamIDs::filterCutoff, 1234.0f }, { "Resonance", ParamIDs::filterReso, 0.25f },
        { "Comp Amount", ParamIDs::compAmount, 0.5f }, { "Master", ParamIDs::masterVolume, -3.5f },
        { "Mix", ParamIDs::dryWet, 0.6f },
    };
    // clang-format on
    for (const auto& k : knobs)
    {
        auto& slider = knob (*editor, k.knob);
        slider.setValue (k.value, juce::sendNotificationSync);
        EXPECT_NEAR (getParam (processor, k.id), k.value, 1.0e-4f) << k.knob;
        setParam (processor, k.id, k.value * 0.5f);
        EXPECT_NEAR (slider.getValue(), getParam (processor, k.id), 1.0e-4) << k.knob;
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    }

    // clang-format off
    const struct { const char* name; const juce::String& id; } switches[] = {
        { "DISTORTION", ParamIDs::distEnable }, { "FILTER", ParamIDs::filterEnable },
        { "COMPRESSOR", ParamIDs::compEnable }, { "PHAT MODE", ParamIDs::phatMode },
    };
    // clang-format on
    for (const auto& s : switches)
    {
        auto* button = dynamic_cast<juce::Button*> (child (*editor, s.name));
        ASSERT_NE (button, nullptr);
        const bool was = getParam (processor, s.id) > 0.5f;
        EXPECT_EQ (button->getToggleState(), was);
        button->setToggleState (! was, juce::sendNotificationSync);
        EXPECT_EQ (getParam (processor, s.id), was ? 0.0f : 1.0f) << s.name;
        setParam (processor, s.id, was ? 1.0f : 0.0f);
        EXPECT_EQ (button->getToggleState(), was) << s.name;
    }
}

TEST_F (EditorTest, TextBoxesShowSuffixesAndAcceptTypedValues)
{
    setParam (processor, ParamIDs::filterCutoff, 824.0f);
    EXPECT_EQ (knob (*editor, "Cutoff").getTextFromValue (824.0), "824 Hz");
    EXPECT_EQ (knob (*editor, "Master").getTextFromValue (-6.0), "-6.0 dB");
    EXPECT_EQ (knob (*editor, "Tube").getTextFromValue (0.34), "0.340");

    // Typing into the text box below the knob.
    for (const auto& [name, typed, id, expected] : { std::tuple { "Master", "3.14", &ParamIDs::masterVolume, 3.1f },
                                                     std::tuple { "Cutoff", "1500", &ParamIDs::filterCutoff, 1500.0f },
                                                     std::tuple { "Mix", "0.25", &ParamIDs::dryWet, 0.25f } })
    {
        auto& slider = knob (*editor, name);
        juce::Label* box = nullptr;
        for (auto* c : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isEditable());
        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText (typed, false);
        box->hideEditor (false);
        EXPECT_FLOAT_EQ (getParam (processor, *id), expected) << name;
    }
}

TEST_F (EditorTest, DoubleClickReturnsTheDeclaredDefault)
{
    // clang-format off
    const struct { const char* knob; const juce::String& id; float defaultValue; } knobs[] = {
        { "Cutoff", ParamIDs::filterCutoff, 20000.0f }, { "Mix", ParamIDs::dryWet, 1.0f },
        { "Master", ParamIDs::masterVolume, 0.0f }, { "Tube", ParamIDs::tubeAmount, 0.0f },
    };
    // clang-format on
    processor.loadPreset (16); // mix 0.27, master 0 dB, tube 0.76
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& k : knobs)
    {
        auto& slider = knob (*editor, k.knob);
        slider.setValue (slider.getMinimum() + 0.3 * (slider.getMaximum() - slider.getMinimum()), juce::sendNotificationSync);
        const juce::MouseEvent doubleClick (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider,
                                            juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
        slider.mouseDoubleClick (doubleClick);
        EXPECT_FLOAT_EQ (getParam (processor, k.id), k.defaultValue) << k.knob;
    }
    EXPECT_EQ (processor.getCurrentProgram(), 16);
}

TEST (EditorPresets, OpeningLoadsNothingAndTheSelectorLoadsOnce)
{
    VorrikProcessor processor;
    processor.loadPreset (5);
    LoadCounter loads;
    processor.addListener (&loads);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_EQ (loads.tubeChanges, 0);
    EXPECT_EQ (selector (*editor).getSelectedItemIndex(), 5);
    EXPECT_EQ (selector (*editor).getNumItems(), processor.getNumPrograms());
    EXPECT_EQ (selector (*editor).getItemText (10), "Destroyer");
    EXPECT_EQ (selector (*editor).getItemId (10), 11);

    selector (*editor).setSelectedItemIndex (10, juce::sendNotificationSync); // "Destroyer"
    EXPECT_EQ (loads.tubeChanges, 1);
    EXPECT_EQ (processor.getCurrentProgram(), 10);
    EXPECT_FLOAT_EQ (getParam (processor, ParamIDs::tubeAmount), 0.94f);
    EXPECT_NEAR (knob (*editor, "Tube").getValue(), 0.94, 1.0e-6);

    // A host program change: the selector follows at its next poll, and loads nothing more
    // (checked over a few more polls).
    processor.setCurrentProgram (3);
    EXPECT_EQ (loads.tubeChanges, 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return selector (*editor).getSelectedItemIndex() == 3; }))
        << "waited for the selector to follow the host's program change to 3; it shows "
        << selector (*editor).getSelectedItemIndex();
    runMessageLoopFor (150);
    EXPECT_EQ (selector (*editor).getSelectedItemIndex(), 3);
    EXPECT_EQ (loads.tubeChanges, 2);

    // Editing a knob keeps the selector on the loaded preset.
    knob (*editor, "Mech").setValue (0.9, juce::sendNotificationSync);
    runMessageLoopFor (60);
    EXPECT_EQ (selector (*editor).getSelectedItemIndex(), 3);
    editor.reset();
    processor.removeListener (&loads);
}

// A preset picked from the selector's menu arrives as an asynchronous change. The
// selector's poll may run first (its message queued before the choice): it must not put
// the selector back, or the change would load the old preset again and undo every tweak.
TEST (EditorPresets, AMenuChoiceSurvivesThePollThatRunsBeforeIt)
{
    VorrikProcessor processor;
    processor.loadPreset (5);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    runMessageLoopFor (0);

    selector (*editor).setSelectedItemIndex (10, juce::sendNotificationAsync); // as the menu does
    // The poll, before the change arrives. (The editor's timer is a private base; a
    // C-style cast reaches it regardless, and its callback is public in juce::Timer.)
    auto& poll = (juce::Timer&) dynamic_cast<gui::VorrikEditor&> (*editor);
    poll.timerCallback();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getCurrentProgram() != 5; }))
        << "the choice loaded nothing";
    EXPECT_EQ (processor.getCurrentProgram(), 10);
    runMessageLoopFor (150);
    EXPECT_EQ (selector (*editor).getSelectedItemIndex(), 10);
}

TEST (EditorPresets, RandomButtonAlwaysMovesToAnotherPreset)
{
    VorrikProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* button = dynamic_cast<juce::Button*> (child (*editor, "RANDOMIZE"));
    ASSERT_NE (button, nullptr);

    LoadCounter loads;
    processor.addListener (&loads);
    std::set<int> seen;
    for (int press = 0; press < 600; ++press)
    {
        const auto before = processor.getCurrentProgram();
        const auto loadsBefore = loads.tubeChanges;
        // A click arrives as a posted message; how soon one pass of the loop sees it
        // depends on the platform's queue (Wine's can take longer), so wait for it.
        button->triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return loads.tubeChanges != loadsBefore; }));
        ASSERT_NE (processor.getCurrentProgram(), before);
        ASSERT_EQ (loads.tubeChanges, loadsBefore + 1);
        ASSERT_EQ (selector (*editor).getSelectedItemIndex(), processor.getCurrentProgram());
        seen.insert (processor.getCurrentProgram());
    }
    EXPECT_EQ (seen.size(), 22u);
    processor.removeListener (&loads);
}

TEST_F (EditorTest, PaintsThePaletteWhereTheLayoutPutsIt)
{
    const juce::Colour bg (0xFF101114), panel (0xFF181B21), orange (0xFFFF991F), dim (0xFF6E3D15),
        switchOff (0xFF282B31), unlitTick (0xFF4A3A29);

    // Preset 0: distortion on, filter off, tube at 0.34.
    ASSERT_EQ (processor.getCurrentProgram(), 0);

    for (auto [w, h] : { std::pair { 520, 640 }, std::pair { 780, 960 }, std::pair { 416, 512 } })
    {
        editor->setSize (w, h);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = juce::File (SKARNEL_TEST_OUTPUT_DIR).getChildFile ("editor-" + juce::String (w) + "x" + juce::String (h) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        const auto at = [&image] (float x, float y) { return pixelAt (image, x, y); };
        const auto context = juce::String (w) + "x" + juce::String (h);
        EXPECT_EQ (at (2, 2), bg) << context;
        EXPECT_EQ (at (260, 90), bg) << context;
        EXPECT_LT (distance (at (7, 320), dim), distance (at (7, 320), bg)) << context << " frame";
        EXPECT_EQ (at (30, 300), panel) << context << " panel fill";
        EXPECT_EQ (at (490, 500), panel) << context << " panel fill";
        EXPECT_EQ (at (42, 164), orange) << context << " distortion switch on";
        EXPECT_EQ (at (283, 164), switchOff) << context << " filter switch off";

        // Tube knob at 0.34: its first tick (start angle) is lit, its last (end angle) is not.
        // The knob is drawn in pixels inside the knob area (the slider less its 20-pixel text box).
        const auto tubeBounds = child (*editor, "Tube")->getBounds().toFloat();
        const auto area = tubeBounds.withTrimmedBottom (20.0f);
        const auto radius = (juce::jmin (area.getWidth(), area.getHeight()) - 22.0f) / 2.0f;
        const auto tickPixel = [&] (float fromRim, float angle) {
            const auto r = radius + fromRim;
            return image.getPixelAt (juce::roundToInt (area.getCentreX() + r * std::sin (angle) - 0.5f),
                                     juce::roundToInt (area.getCentreY() - r * std::cos (angle) - 0.5f));
        };
        const auto pi = juce::MathConstants<float>::pi;
        const auto lit = tickPixel (7.5f, 1.2f * pi);
        const auto unlit = tickPixel (6.5f, 2.8f * pi);
        EXPECT_LT (distance (lit, orange), 120.0f) << context << " lit tick " << lit.toDisplayString (true);
        EXPECT_LT (distance (unlit, unlitTick), distance (unlit, orange)) << context << " unlit tick";
        EXPECT_GT (distance (unlit, panel), 20.0f) << context << " unlit tick drawn " << unlit.toDisplayString (true);
    }
}

TEST (EditorLifetime, RepeatedOpenAndCloseLeavesNothingBehind)
{
    VorrikProcessor processor;
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (416 + i * 10, 512 + i * 10);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_TRUE (image.isValid());
        runMessageLoopFor (i == 0 ? 60 : 0);
    }
}
