/*
 * Builds, lays out and paints the plug-in window and ties its controls to the processor's
 * parameters. Knobs and switches reach the parameters through attachments, while the preset
 * selector calls loadPreset itself and a timer copies the processor's current program back into
 * it. Positions are kept in a design grid: resized scales the child bounds by hand, and paint
 * applies the same factors as a graphics transform. The look-and-feel draws in each child's real
 * pixels, so its fixed font heights and corner radii do not grow with the window.
 */
#include "PluginEditor.h"
#include "JuceCompat.h"
#include "PluginProcessor.h"

namespace
{
const juce::Colour bg { 0xFF101114 };
const juce::Colour panel { 0xFF181B21 };
const juce::Colour orange { 0xFFFF991F };
const juce::Colour dim { 0xFF6E3D15 };
const juce::Colour ivory { 0xFFF4EEE4 };

const juce::Colour selectorBackground { 0xFF0D0F12 };
const juce::Colour knobBody { 0xFF292E37 };
const juce::Colour knobRim { 0xFF050607 };
const juce::Colour unlitTick { 0xFF4A3A29 };
const juce::Colour switchOff { 0xFF282B31 };
const juce::Colour switchTextOff = ivory.withAlpha ((juce::uint8) 0xBF);

// Both ends of the travel have a tick, so 21 ticks make 20 steps of 0.05 each.
constexpr int numTicks = 21;
constexpr float knobMargin = 22.0f; // room around the disc for the tick ring

constexpr int minWidth = 416, minHeight = 512; // 0.8 x the design size
constexpr int maxWidth = 780, maxHeight = 960; // 1.5 x the design size
// Roughly how long the selector may lag behind a program change made by the host.
constexpr int presetPollMs = 50;

constexpr int knobTextBoxWidth = 76, knobTextBoxHeight = 20;

struct DesignRect
{
    float x, y, w, h;
};

// Child bounds in design units.
constexpr DesignRect presetBoxRect { 95, 96, 285, 38 };
constexpr DesignRect randomButtonRect { 390, 96, 106, 38 };
constexpr DesignRect distToggleRect { 36, 160, 92, 24 };
constexpr DesignRect filterToggleRect { 278, 160, 72, 24 };
constexpr DesignRect compToggleRect { 36, 362, 104, 24 };
constexpr DesignRect phatToggleRect { 151, 362, 90, 24 };
constexpr DesignRect tubeSliderRect { 38, 194, 95, 126 };
constexpr DesignRect mechSliderRect { 143, 194, 95, 126 };
constexpr DesignRect cutoffSliderRect { 280, 194, 95, 126 };
constexpr DesignRect resoSliderRect { 385, 194, 95, 126 };
constexpr DesignRect compSliderRect { 82, 396, 112, 128 };
constexpr DesignRect masterSliderRect { 280, 396, 95, 128 };
constexpr DesignRect mixSliderRect { 385, 396, 95, 128 };

// One line of painted text. Font height and area are in design units, because paint draws them
// under its scaling transform.
struct Caption
{
    const char* text;
    juce::Colour colour;
    float fontHeight;
    DesignRect area;
    juce::Justification justification;
};

const char* const footerAddress = "TAVERNIK.EXAMPLE";

juce::Rectangle<float> toRectangle (DesignRect r) { return { r.x, r.y, r.w, r.h }; }
} // namespace

//==============================================================================
VorrikEditor::SkarnelLookAndFeel::SkarnelLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, selectorBackground);
    setColour (juce::ComboBox::outlineColourId, dim);
    setColour (juce::ComboBox::textColourId, ivory);
    setColour (juce::ComboBox::arrowColourId, orange);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, ivory);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, dim);
    setColour (juce::Slider::textBoxTextColourId, ivory);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

void VorrikEditor::SkarnelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                         float sliderPos, float rotaryStartAngle,
                                                         float rotaryEndAngle, juce::Slider&)
{
    // The smaller side decides, so the disc stays round. An area 95 wide and 106 high gives a
    // diameter of 73 and a radius of 36.5; lit ticks end at 46.5, just inside the half width of
    // 47.5.
    const auto diameter = (float) juce::jmin (width, height) - knobMargin;
    const auto radius = diameter / 2.0f;
    const auto cx = (float) x + 0.5f * (float) width;
    const auto cy = (float) y + 0.5f * (float) height;
    // Angles run clockwise from twelve o'clock, as JUCE's rotary angles do. The cosine is
    // subtracted because y grows downwards.
    const auto pointAt = [cx, cy] (float r, float angle)
    {
        return juce::Point<float> (cx + r * std::sin (angle), cy - r * std::cos (angle));
    };

    g.setColour (knobBody);
    g.fillEllipse (cx - radius, cy - radius, diameter, diameter);
    g.setColour (knobRim);
    g.drawEllipse (cx - radius, cy - radius, diameter, diameter, 2.0f);

    // The tick ring doubles as a level display: lit from the start angle up to the value.
    for (int i = 0; i < numTicks; ++i)
    {
        const auto t = (float) i / (float) (numTicks - 1);
        const auto angle = rotaryStartAngle + t * (rotaryEndAngle - rotaryStartAngle);
        // At sliderPos 0.5 the ticks 0 to 10 are lit, eleven in all. The first one stays lit even
        // at the minimum, since 0 >= 0.
        const bool lit = sliderPos >= t;
        const auto inner = pointAt (radius + 5.0f, angle);
        const auto outer = pointAt (radius + (lit ? 10.0f : 8.0f), angle);
        g.setColour (lit ? orange : unlitTick);
        g.drawLine ({ inner, outer }, lit ? 2.0f : 1.0f);
    }

    const auto pointerAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path pointer;
    // The pointer is built upright around the origin, reaching from 0.68 to 0.23 of the radius
    // above it. It has to be rotated before it is moved to the knob's centre; the other way round
    // it would swing about the component's corner.
    pointer.addRoundedRectangle (-2.0f, -0.68f * radius, 4.0f, 0.45f * radius, 2.0f, 2.0f,
                                 true, true, true, true);
    g.setColour (ivory);
    g.fillPath (pointer, juce::AffineTransform::rotation (pointerAngle).translated (cx, cy));
}

void VorrikEditor::SkarnelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                                     int, int, int, int, juce::ComboBox& box)
{
    // Half a pixel of inset keeps the one-pixel outline wholly inside the component, where it is
    // not clipped.
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    constexpr float cornerSize = 5.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (dim);
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

    const auto w = (float) width, h = (float) height;
    juce::Path arrow;
    arrow.addTriangle (w - 20.0f, 0.42f * h, w - 10.0f, 0.42f * h, w - 15.0f, 0.62f * h);
    g.setColour (orange);
    g.fillPath (arrow);
}

// Hover and press states are ignored, so the switch changes its look only with its toggle state.
void VorrikEditor::SkarnelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (1.0f);
    const bool on = button.getToggleState();

    g.setColour (on ? orange : switchOff);
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (on ? juce::Colours::black : switchTextOff);
    g.setFont (compat::fontOptions (11.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), bounds, juce::Justification::centred, true);
}

//==============================================================================
VorrikEditor::VorrikEditor (VorrikProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    // The component keeps a pointer to lnf, which the destructor has to clear again.
    setLookAndFeel (&lnf);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // 520 : 640 is 0.8125, and both size limits have the same ratio (416 : 512 and 780 : 960), so
    // the limits and the fixed ratio never conflict.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    // ComboBox reserves item ID 0 for "nothing selected", so IDs start at 1. Items are added in
    // bank order, which makes the item index equal to the program number used below.
    for (const auto& preset : processorRef.presets)
        presetBox.addItem (preset.name, presetBox.getNumItems() + 1);
    presetBox.setName ("Factory preset");
    presetBox.setSelectedItemIndex (processorRef.getCurrentProgram(), juce::dontSendNotification);
    presetBox.onChange = [this] { processorRef.loadPreset (presetBox.getSelectedItemIndex()); };
    addAndMakeVisible (presetBox);

    randomButton.onClick = [this] { selectRandomPreset(); };
    addAndMakeVisible (randomButton);

    for (auto* knob : { &tubeSlider, &mechSlider, &cutoffSlider, &resoSlider, &compSlider, &masterSlider, &mixSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
        addAndMakeVisible (*knob);
    }

    cutoffSlider.setTextValueSuffix (" Hz");
    masterSlider.setTextValueSuffix (" dB");

    auto& apvts = processorRef.apvts;
    // The attachment gives the knob the parameter's range and current value and then keeps the two
    // in step, so no range is set by hand. The default is stored normalised, from 0 to 1, and has
    // to be converted to the knob's plain units: the cutoff returns to 20000, not to 1.
    const auto attachKnob = [this, &apvts] (const juce::String& id, juce::Slider& knob)
    {
        auto* parameter = apvts.getParameter (id);
        jassert (parameter != nullptr); // every identifier is part of the fixed parameter set
        knob.setName (parameter->getName (64));
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, id, knob));
        // Double-click returns the declared default, not the loaded preset's value.
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    };

    attachKnob (ParamIDs::tubeAmount, tubeSlider);
    attachKnob (ParamIDs::mechAmount, mechSlider);
    attachKnob (ParamIDs::filterCutoff, cutoffSlider);
    attachKnob (ParamIDs::filterReso, resoSlider);
    attachKnob (ParamIDs::compAmount, compSlider);
    attachKnob (ParamIDs::masterVolume, masterSlider);
    attachKnob (ParamIDs::dryWet, mixSlider);

    for (auto* toggle : { &distToggle, &filterToggle, &compToggle, &phatToggle })
        addAndMakeVisible (*toggle);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    // The switches are float parameters from 0 to 1; the attachment writes 1 for on and 0 for off.
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (apvts, ParamIDs::distEnable, distToggle));
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (apvts, ParamIDs::filterEnable, filterToggle));
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (apvts, ParamIDs::compEnable, compToggle));
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (apvts, ParamIDs::phatMode, phatToggle));

    // JUCE 7 does not tell children added after setLookAndFeel about it, so the knobs'
    // text boxes would keep the default colours; announce the look-and-feel once more.
    sendLookAndFeelChange();

    // Setting the size calls resized, which places the children, so it comes after they have been
    // set up.
    setSize (designWidth, designHeight);
    startTimer (presetPollMs);
}

// The timer is stopped first, so no callback reaches a half-destroyed editor. The look-and-feel is
// detached while lnf still exists, because members are destroyed before the Component base that
// holds the pointer.
VorrikEditor::~VorrikEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void VorrikEditor::selectRandomPreset()
{
    const auto numPresets = processorRef.getNumPrograms();
    // With one preset there is no other to pick, and nextInt needs a range above zero.
    if (numPresets < 2)
        return;

    // Step past the current preset by 1..n-1 places: every other preset equally likely,
    // never the current one.
    const auto current = processorRef.getCurrentProgram();
    // With 5 presets and number 3 current, offset is 0 to 3 and next becomes 4, 0, 1 or 2.
    const auto offset = juce::Random::getSystemRandom().nextInt (numPresets - 1);
    const auto next = (current + 1 + offset) % numPresets;

    // The notification runs onChange, so the preset loads by the same path as a choice made by
    // hand. Being synchronous, it has updated the current program before this returns, and the
    // next timer tick does not put the old entry back.
    presetBox.setSelectedItemIndex (next, juce::sendNotificationSync);
}

void VorrikEditor::timerCallback()
{
    // This must stay silent. With a notification, onChange would load the factory preset again and
    // overwrite parameter values that a restored project or the host had just set.
    presetBox.setSelectedItemIndex (processorRef.getCurrentProgram(), juce::dontSendNotification);
}

void VorrikEditor::resized()
{
    // At 780 by 960 both factors are 1.5, so the random button at 390, 96 with size 106 by 38
    // lands at 585, 144 with size 159 by 57.
    const auto sx = (float) getWidth() / (float) designWidth;
    const auto sy = (float) getHeight() / (float) designHeight;

    const auto place = [sx, sy] (juce::Component& child, DesignRect r)
    {
        // Each coordinate is scaled and rounded on its own.
        child.setBounds (juce::roundToInt (r.x * sx), juce::roundToInt (r.y * sy),
                         juce::roundToInt (r.w * sx), juce::roundToInt (r.h * sy));
    };

    place (presetBox, presetBoxRect);
    place (randomButton, randomButtonRect);
    place (distToggle, distToggleRect);
    place (filterToggle, filterToggleRect);
    place (compToggle, compToggleRect);
    place (phatToggle, phatToggleRect);
    place (tubeSlider, tubeSliderRect);
    place (mechSlider, mechSliderRect);
    place (cutoffSlider, cutoffSliderRect);
    place (resoSlider, resoSliderRect);
    place (compSlider, compSliderRect);
    place (masterSlider, masterSliderRect);
    place (mixSlider, mixSliderRect);
}

void VorrikEditor::paint (juce::Graphics& g)
{
    g.fillAll (bg);

    // These factors must match those in resized, or the captions and panels drift away from the
    // controls they belong to.
    const auto sx = (float) getWidth() / (float) designWidth;
    const auto sy = (float) getHeight() / (float) designHeight;
    // Everything painted after this call is in design units.
    g.addTransform (juce::AffineTransform::scale (sx, sy));

    g.setColour (dim);
    // The frame lies 7 units inside each edge: 7 + 506 = 520 - 7 and 7 + 626 = 640 - 7.
    g.drawRoundedRectangle ({ 7.0f, 7.0f, 506.0f, 626.0f }, 13.0f, 2.0f);

    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    const Caption header[] = {
        { "TAVERNIK SKARNEL",                 ivory,  28.0f, { 28, 24, 464, 38 }, left },
        { "TAVERNIK  //  BUILT BY PELLWORTH", orange, 10.0f, { 30, 61, 460, 18 }, left },
    };
    // Each knob's caption starts where its slider ends, for example 194 + 126 = 320 for TUBE and
    // 396 + 128 = 524 for OUTPUT. Move a slider's rectangle and its caption has to move too.
    const Caption labels[] = {
        { "PATCH",     ivory, 10.0f, { 24, 96, 64, 38 },    left },
        { "TUBE",      ivory, 10.0f, { 38, 320, 95, 16 },   centred },
        { "MECH",      ivory, 10.0f, { 143, 320, 95, 16 },  centred },
        { "CUTOFF",    ivory, 10.0f, { 280, 320, 95, 16 },  centred },
        { "RESONANCE", ivory, 10.0f, { 385, 320, 95, 16 },  centred },
        { "AMOUNT",    ivory, 10.0f, { 82, 524, 112, 16 },  centred },
        { "OUTPUT",    ivory, 10.0f, { 280, 524, 95, 16 },  centred },
        { "MIX",       ivory, 10.0f, { 385, 524, 95, 16 },  centred },
    };
    const Caption footer[] = {
        { footerAddress,            orange, 9.0f, { 24, 604, 180, 18 },  left },
        { "DEVELOPED BY PELLWORTH", orange, 9.0f, { 316, 604, 180, 18 }, juce::Justification::centredRight },
    };

    // Generic because the caption arrays differ in length and so in type; taking them by reference
    // keeps the length for the loop.
    const auto drawCaptions = [&g] (const auto& captions)
    {
        for (const auto& caption : captions)
        {
            g.setColour (caption.colour);
            g.setFont (compat::fontOptions (caption.fontHeight, juce::Font::bold));
            g.drawText (caption.text, toRectangle (caption.area), caption.justification, true);
        }
    };

    drawCaptions (header);

    // The three switchable sections carry their switch as heading, so only MASTER has a title.
    drawSection (g, { 24.0f, 150.0f, 230.0f, 190.0f }, {});
    drawSection (g, { 266.0f, 150.0f, 230.0f, 190.0f }, {});
    drawSection (g, { 24.0f, 352.0f, 230.0f, 190.0f }, {});
    drawSection (g, { 266.0f, 352.0f, 230.0f, 190.0f }, "MASTER");

    // The knob captions lie inside the panels, so they have to be drawn after the panels are
    // filled.
    drawCaptions (labels);
    drawCaptions (footer);
}

// Draws in the caller's coordinates, so the fixed sizes here count as design units only under the
// transform that paint has set.
void VorrikEditor::drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title) const
{
    constexpr float cornerSize = 9.0f;

    g.setColour (panel);
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (dim);
    g.drawRoundedRectangle (area, cornerSize, 1.2f);

    if (title.isEmpty())
        return;

    g.setColour (ivory);
    g.setFont (compat::fontOptions (12.0f, juce::Font::bold));
    // The text width of 206 is the panel width of 230 less a 12-unit margin on both sides. It does
    // not follow the area, so a panel of another width needs another value.
    g.drawText (title, juce::Rectangle<float> (area.getX() + 12.0f, area.getY(), 206.0f, 28.0f),
                juce::Justification::centredLeft, true);
}
