#pragma once

#include <juce_graphics/juce_graphics.h>

// Bridges facilities that newer JUCE versions have and the JUCE 7.0.5 we build on lacks.
namespace skarnel::compat
{
// Font construction: JUCE 8 builds fonts from juce::FontOptions; 7.0.5 takes the height
// and style flags in juce::Font's own constructor.
inline auto fontOptions (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::FontOptions (height, styleFlags);
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace skarnel::compat
