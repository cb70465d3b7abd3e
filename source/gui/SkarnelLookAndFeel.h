#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace skarnel::gui
{
// Drawing of the knobs, the preset selector's body and the on/off switches.
class SkarnelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SkarnelLookAndFeel();
    ~SkarnelLookAndFeel() override = default;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace skarnel::gui
