/*
 * Declares the plug-in's editor window together with the look-and-feel that draws its controls.
 * The editor holds a reference to the processor, whose parameters it reaches through attachments
 * and whose current program it polls with a private timer. The order of the data members matters,
 * because it fixes the order in which they are destroyed.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

// A forward declaration is enough here, since only references to the processor appear in this
// header.
class VorrikProcessor;

class VorrikEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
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

    // The design grid in which the editor lays out and paints; the window scales it.
    static constexpr int designWidth = 520;
    // Child rectangles, captions and the window's size limits are written as numbers for this
    // grid, so a change here means revising them as well.
    static constexpr int designHeight = 640;

    explicit VorrikEditor (VorrikProcessor& p);
    ~VorrikEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title) const;

private:
    void timerCallback() override;
    void selectRandomPreset();

    // Declared before the controls, so it is destroyed after them.
    SkarnelLookAndFeel lnf;
    // Not owned: the processor has to outlive the editor.
    VorrikProcessor& processorRef;

    juce::ComboBox presetBox;
    juce::TextButton randomButton { "RANDOMIZE" };

    juce::Slider tubeSlider;
    juce::Slider mechSlider;
    juce::Slider cutoffSlider;
    juce::Slider resoSlider;
    juce::Slider compSlider;
    juce::Slider masterSlider;
    juce::Slider mixSlider;

    juce::ToggleButton distToggle { "DISTORTION" };
    juce::ToggleButton filterToggle { "FILTER" };
    juce::ToggleButton compToggle { "COMPRESSOR" };
    juce::ToggleButton phatToggle { "PHAT MODE" };

    // Attachments refer to both a control and a parameter and detach from them when destroyed.
    // They are declared after the controls so that they go first; moved above them, they would be
    // left with dangling references.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorrikEditor)
};
