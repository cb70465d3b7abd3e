#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstddef>

// Parameter identifiers. Hosts derive their parameter numbers from these texts and
// saved projects key values by them: never rename one.
namespace ParamIDs
{
extern const juce::String tubeAmount;
extern const juce::String mechAmount;
extern const juce::String distEnable;
extern const juce::String filterCutoff;
extern const juce::String filterReso;
extern const juce::String filterEnable;
extern const juce::String compAmount;
extern const juce::String phatMode;
extern const juce::String compEnable;
extern const juce::String masterVolume;
extern const juce::String dryWet;
} // namespace ParamIDs

// The plain value of every parameter, as the host sees it: switches are 0 or 1. The
// fields stand in the order in which loading a preset sets them (and so the order in
// which hosts see the changes arrive), which is also the order of the preset bank's columns.
struct ParameterValues
{
    float tubeAmount, mechAmount, filterCutoff, filterReso, compAmount;
    float phatMode, distEnable, filterEnable, compEnable;
    float masterVolume, dryWet;
};

// Everything about one parameter that the host, the editor, the presets, the state and
// the tools need to know.
struct ParameterRow
{
    const juce::String& id;
    const char* name;    // shown by hosts
    const char* caption; // the editor's label under a knob, or a switch's text
    const char* unit;    // for display next to the value ("Hz", "dB"); hosts get no unit
    float start, end, interval, skew, defaultValue;
    float ParameterValues::*field;

    bool isSwitch() const noexcept { return start == 0.0f && end == 1.0f && interval == 1.0f; }
    // Digits after the point in the value's text: as many as the interval has.
    int decimals() const;
    // The value's text as hosts show it: the number with decimals() digits, no unit.
    juce::String formatValue (float plainValue) const;
};

constexpr std::size_t numParameters = 11;
constexpr float switchOnThreshold = 0.5f; // a switch is on above this

inline bool isOn (float switchValue) noexcept { return switchValue > switchOnThreshold; }

// The parameters in host order (index 0 first).
const std::array<ParameterRow, numParameters>& parameterTable();

// Host indices in the order a preset load sets them: the order of the fields.
const std::array<int, numParameters>& presetApplyOrder();

// The row for an identifier, or nullptr.
const ParameterRow* findParameter (const juce::String& id);

// Every parameter at its declared default.
ParameterValues defaultParameterValues();
