#include "gui/PluginEditor.h"
#include "gui/JuceCompat.h"
#include "gui/Palette.h"
#include "state/ParameterTable.h"

#include <iterator>

namespace skarnel::gui
{

namespace
{
constexpr int minWidth = 416, minHeight = 512; // 0.8 x the design size
constexpr int maxWidth = 780, maxHeight = 960; // 1.5 x the design size
constexpr int presetPollMs = 50;

constexpr int knobTextBoxWidth = 76, knobTextBoxHeight = 20;
constexpr float knobCaptionHeight = 16.0f; // the caption sits right below its knob

constexpr DesignRect presetBoxRect { 95, 96, 285, 38 };
constexpr DesignRect randomButtonRect { 390, 96, 106, 38 };

struct Caption
{
    juce::String text;
    juce::Colour colour;
    float fontHeight;
    DesignRect area;
    juce::Justification justification;
};

const char* const footerAddress = "TAVERNIK.EXAMPLE";

juce::Rectangle<float> toRectangle (DesignRect r) { return { r.x, r.y, r.w, r.h }; }

const ParameterRow& parameterRowOf (const ControlRow& row) { return rowOf (row.parameter); }
} // namespace

//==============================================================================
VorrikEditor::VorrikEditor (juce::AudioProcessorValueTreeState& parameters, PresetControl& presets)
    : juce::AudioProcessorEditor (parameters.processor), presetControl (presets)
{
    setLookAndFeel (&lnf);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    for (int i = 0; i < presetControl.getNumPresets(); ++i)
        presetBox.addItem (presetControl.getPresetName (i), i + 1);
    presetBox.setName ("Factory preset");
    shownPreset = presetControl.getCurrentPreset();
    presetBox.setSelectedItemIndex (shownPreset, juce::dontSendNotification);
    presetBox.onChange = [this] { presetControl.loadPreset (presetBox.getSelectedItemIndex()); };
    addAndMakeVisible (presetBox);

    randomButton.onClick = [this] { selectRandomPreset(); };
    addAndMakeVisible (randomButton);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        const auto& entry = parameterRowOf (knobRows[i]);
        knob.setName (entry.name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
        if (*entry.unit != 0)
            knob.setTextValueSuffix (juce::String (" ") + entry.unit);
        addAndMakeVisible (knob);

        sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, entry.id, knob));
        // Double-click returns the declared default, not the loaded preset's value.
        const auto* parameter = parameters.getParameter (entry.id);
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }

    for (size_t i = 0; i < switches.size(); ++i)
    {
        auto& toggle = switches[i];
        const auto& entry = parameterRowOf (switchRows[i]);
        toggle.setName (entry.caption);
        toggle.setButtonText (entry.caption);
        addAndMakeVisible (toggle);
        buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, entry.id, toggle));
    }

    // JUCE 7 does not tell children added after setLookAndFeel about it, so the knobs'
    // text boxes would keep the default colours; announce the look-and-feel once more.
    sendLookAndFeelChange();

    setSize (designWidth, designHeight);
    startTimer (presetPollMs);
}

VorrikEditor::~VorrikEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void VorrikEditor::selectRandomPreset()
{
    const auto numPresets = presetControl.getNumPresets();
    if (numPresets < 2)
        return;

    // Step past the current preset by 1..n-1 places: every other preset equally likely,
    // never the current one.
    const auto current = presetControl.getCurrentPreset();
    const auto offset = juce::Random::getSystemRandom().nextInt (numPresets - 1);
    const auto next = (current + 1 + offset) % numPresets;

    presetBox.setSelectedItemIndex (next, juce::sendNotificationSync);
}

void VorrikEditor::timerCallback()
{
    // Only a preset that changed elsewhere (the host) moves the selector. A choice made in
    // the selector's menu reaches onChange asynchronously; putting the selector back to
    // the current preset in between would make onChange load that one instead.
    const auto current = presetControl.getCurrentPreset();
    if (current == shownPreset)
        return;
    shownPreset = current;
    presetBox.setSelectedItemIndex (current, juce::dontSendNotification);
}

void VorrikEditor::resized()
{
    const auto sx = (float) getWidth() / (float) designWidth;
    const auto sy = (float) getHeight() / (float) designHeight;

    const auto place = [sx, sy] (juce::Component& child, DesignRect r) {
        // Each coordinate is scaled and rounded on its own.
        child.setBounds (juce::roundToInt (r.x * sx), juce::roundToInt (r.y * sy),
                         juce::roundToInt (r.w * sx), juce::roundToInt (r.h * sy));
    };

    place (presetBox, presetBoxRect);
    place (randomButton, randomButtonRect);
    for (size_t i = 0; i < switches.size(); ++i)
        place (switches[i], switchRows[i].area);
    for (size_t i = 0; i < knobs.size(); ++i)
        place (knobs[i], knobRows[i].area);
}

void VorrikEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);

    const auto sx = (float) getWidth() / (float) designWidth;
    const auto sy = (float) getHeight() / (float) designHeight;
    g.addTransform (juce::AffineTransform::scale (sx, sy));

    g.setColour (palette::dim);
    g.drawRoundedRectangle ({ 7.0f, 7.0f, 506.0f, 626.0f }, 13.0f, 2.0f);

    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    // clang-format off
    const Caption header[] = {
        { "TAVERNIK SKARNEL",                 palette::ivory,  28.0f, { 28, 24, 464, 38 }, left },
        { "TAVERNIK  //  BUILT BY PELLWORTH", palette::orange, 10.0f, { 30, 61, 460, 18 }, left },
    };
    const Caption footer[] = {
        { footerAddress,            palette::orange, 9.0f, { 24, 604, 180, 18 },  left },
        { "DEVELOPED BY PELLWORTH", palette::orange, 9.0f, { 316, 604, 180, 18 }, juce::Justification::centredRight },
    };
    // clang-format on

    const auto drawCaption = [&g] (const Caption& caption) {
        g.setColour (caption.colour);
        g.setFont (compat::fontOptions (caption.fontHeight, juce::Font::bold));
        g.drawText (caption.text, toRectangle (caption.area), caption.justification, true);
    };
    const auto drawCaptions = [&drawCaption] (const auto& captions) {
        for (const auto& caption : captions)
            drawCaption (caption);
    };

    drawCaptions (header);

    for (std::size_t i = 0; i < std::size (sectionAreas); ++i)
        drawSection (g, toRectangle (sectionAreas[i]), i == masterSection ? "MASTER" : juce::String());

    drawCaption ({ "PATCH", palette::ivory, 10.0f, { 24, 96, 64, 38 }, left });
    for (const auto& row : knobRows)
    {
        const auto& r = row.area;
        drawCaption ({ parameterRowOf (row).caption, palette::ivory, 10.0f, { r.x, r.y + r.h, r.w, knobCaptionHeight }, centred });
    }
    drawCaptions (footer);
}

void VorrikEditor::drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title) const
{
    constexpr float cornerSize = 9.0f;

    g.setColour (palette::panel);
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (palette::dim);
    g.drawRoundedRectangle (area, cornerSize, 1.2f);

    if (title.isEmpty())
        return;

    g.setColour (palette::ivory);
    g.setFont (compat::fontOptions (12.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (area.getX() + 12.0f, area.getY(), 206.0f, 28.0f),
                juce::Justification::centredLeft, true);
}
} // namespace skarnel::gui
