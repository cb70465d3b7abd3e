#pragma once

#include "gui/ControlLayout.h"
#include "gui/SkarnelLookAndFeel.h"
#include "state/PresetControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>
#include <vector>

namespace skarnel::gui
{
// The plug-in's window: a preset selector and one knob or switch per parameter on a
// fixed 520 x 640 design grid that scales with the window. It knows the plug-in only
// through its parameter state and its presets.
class VorrikEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    // The design grid in which the editor lays out and paints; the window scales it.
    static constexpr int designWidth = gridWidth;
    static constexpr int designHeight = gridHeight;

    VorrikEditor (juce::AudioProcessorValueTreeState& parameters, PresetControl& presets);
    ~VorrikEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title) const;

private:
    void timerCallback() override;
    void selectRandomPreset();

    SkarnelLookAndFeel lnf;
    PresetControl& presetControl;
    int shownPreset = -1; // the current preset the selector was last set to

    juce::ComboBox presetBox;
    juce::TextButton randomButton { "RANDOMIZE" };
    std::array<juce::Slider, std::size (knobRows)> knobs;
    std::array<juce::ToggleButton, std::size (switchRows)> switches;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorrikEditor)
};
} // namespace skarnel::gui
