#pragma once

#include <juce_core/juce_core.h>

namespace skarnel
{
// What a user interface may do with the factory presets, whoever owns them.
class PresetControl
{
public:
    virtual ~PresetControl() = default;

    virtual int getNumPresets() const = 0;
    virtual juce::String getPresetName (int index) const = 0;
    virtual int getCurrentPreset() const = 0;
    // Applies preset 'index' as if the host had set each value; out-of-range indices are ignored.
    virtual void loadPreset (int index) = 0;
};
} // namespace skarnel
