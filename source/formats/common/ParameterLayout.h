#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace skarnel::formats
{
// The parameters as the framework's parameter tree holds them, one per row of the
// parameter table. The processor and the LV2 user interface's mirror of it both build
// their trees from this, so a value means the same on either side.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace skarnel::formats
