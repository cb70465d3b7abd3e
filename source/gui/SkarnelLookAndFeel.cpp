#include "gui/SkarnelLookAndFeel.h"
#include "gui/JuceCompat.h"
#include "gui/Palette.h"

namespace skarnel::gui
{

namespace
{
constexpr int numTicks = 21;
constexpr float knobMargin = 22.0f; // room around the disc for the tick ring
} // namespace

SkarnelLookAndFeel::SkarnelLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, palette::selectorBackground);
    setColour (juce::ComboBox::outlineColourId, palette::dim);
    setColour (juce::ComboBox::textColourId, palette::ivory);
    setColour (juce::ComboBox::arrowColourId, palette::orange);
    setColour (juce::PopupMenu::backgroundColourId, palette::panel);
    setColour (juce::PopupMenu::textColourId, palette::ivory);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::dim);
    setColour (juce::Slider::textBoxTextColourId, palette::ivory);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

void SkarnelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider&)
{
    const auto diameter = (float) juce::jmin (width, height) - knobMargin;
    const auto radius = diameter / 2.0f;
    const auto cx = (float) x + 0.5f * (float) width;
    const auto cy = (float) y + 0.5f * (float) height;
    const auto pointAt = [cx, cy] (float r, float angle) {
        return juce::Point<float> (cx + r * std::sin (angle), cy - r * std::cos (angle));
    };

    g.setColour (palette::knobBody);
    g.fillEllipse (cx - radius, cy - radius, diameter, diameter);
    g.setColour (palette::knobRim);
    g.drawEllipse (cx - radius, cy - radius, diameter, diameter, 2.0f);

    // The tick ring doubles as a level display: lit from the start angle up to the value.
    for (int i = 0; i < numTicks; ++i)
    {
        const auto t = (float) i / (float) (numTicks - 1);
        const auto angle = rotaryStartAngle + t * (rotaryEndAngle - rotaryStartAngle);
        const bool lit = sliderPos >= t;
        const auto inner = pointAt (radius + 5.0f, angle);
        const auto outer = pointAt (radius + (lit ? 10.0f : 8.0f), angle);
        g.setColour (lit ? palette::orange : palette::unlitTick);
        g.drawLine ({ inner, outer }, lit ? 2.0f : 1.0f);
    }

    const auto pointerAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path pointer;
    pointer.addRoundedRectangle (-2.0f, -0.68f * radius, 4.0f, 0.45f * radius, 2.0f, 2.0f,
                                 true, true, true, true);
    g.setColour (palette::ivory);
    g.fillPath (pointer, juce::AffineTransform::rotation (pointerAngle).translated (cx, cy));
}

void SkarnelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                       int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    constexpr float cornerSize = 5.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (palette::dim);
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

    const auto w = (float) width, h = (float) height;
    juce::Path arrow;
    arrow.addTriangle (w - 20.0f, 0.42f * h, w - 10.0f, 0.42f * h, w - 15.0f, 0.62f * h);
    g.setColour (palette::orange);
    g.fillPath (arrow);
}

void SkarnelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (1.0f);
    const bool on = button.getToggleState();

    g.setColour (on ? palette::orange : palette::switchOff);
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (on ? juce::Colours::black : palette::switchTextOff);
    g.setFont (compat::fontOptions (11.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), bounds, juce::Justification::centred, true);
}
} // namespace skarnel::gui
