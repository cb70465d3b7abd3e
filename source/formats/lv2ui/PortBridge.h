#pragma once

#include "formats/lv2ui/MirrorProcessor.h"
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "state/PresetControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <vector>

namespace skarnel::lv2
{
// Connects the editor's model to the host's ports, so that the ports always hold what
// plays. The editor works on a parameter tree of its own (a mirror: the interface never
// sees the plug-in instance); this class turns each change the user makes in it into one
// port write, and each value the host reports into a model change that writes nothing.
//
//  - A parameter moved by the user: one write of its plain value, exactly as the plug-in
//    stores it (snapped to the parameter's step), wrapped in touch begin/end while the
//    user holds the control, when the host offers touch.
//  - A port value from the host (initial values, automation, the echo of our own write):
//    set in the model under a guard, so it goes back out as nothing.
//  - A factory preset chosen in the editor: its values written in the order a preset load
//    applies them, then the program port.
//  - Until the host has reported a first port value, nothing is written: the model still
//    holds defaults then, which are not what plays.
class PortBridge final : public PresetControl,
                         private juce::AudioProcessorParameter::Listener
{
public:
    // 'touch' may be null (the host does not offer it).
    PortBridge (LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);
    ~PortBridge() override;

    // The host's port_event: float control values only; anything else is ignored.
    void portEvent (std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    bool hasHeardFromHost() const noexcept { return heardFromHost; }

    // PresetControl: the factory bank; the current preset is the host's program port.
    int getNumPresets() const override { return (int) presets.size(); }
    juce::String getPresetName (int index) const override;
    int getCurrentPreset() const override { return currentProgram; }
    void loadPreset (int index) override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void writePort (std::uint32_t port, float value) const;
    void applyHostValue (ParameterId id, float plainValue);
    juce::RangedAudioParameter& parameterOf (ParameterId id) const;

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;

    MirrorProcessor processor;
    juce::AudioProcessorValueTreeState parameters;
    const std::vector<VorrikPreset> presets;
    std::array<juce::RangedAudioParameter*, numParameters> byId {};

    bool heardFromHost = false;
    bool applyingHostValue = false;
    int currentProgram = 0;
    // Which ports the host has been told the user holds, so every begin gets its end.
    std::array<bool, numParameters> touching {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortBridge)
};
} // namespace skarnel::lv2
