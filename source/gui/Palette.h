#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours, shared by its painting and its look-and-feel.
namespace skarnel::gui::palette
{
inline const juce::Colour background { 0xFF101114 };
inline const juce::Colour panel { 0xFF181B21 };
inline const juce::Colour orange { 0xFFFF991F };
inline const juce::Colour dim { 0xFF6E3D15 };
inline const juce::Colour ivory { 0xFFF4EEE4 };

inline const juce::Colour selectorBackground { 0xFF0D0F12 };
inline const juce::Colour knobBody { 0xFF292E37 };
inline const juce::Colour knobRim { 0xFF050607 };
inline const juce::Colour unlitTick { 0xFF4A3A29 };
inline const juce::Colour switchOff { 0xFF282B31 };
inline const juce::Colour switchTextOff = ivory.withAlpha ((juce::uint8) 0xBF);
} // namespace skarnel::gui::palette
