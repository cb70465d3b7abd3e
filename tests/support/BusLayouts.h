#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace skarnel::test
{
// One input bus and one output bus with the given channel sets, as a host would ask for.
inline juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace skarnel::test
