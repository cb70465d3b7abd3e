#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace skarnel::render
{
// A few seconds of music made in code, so the effect can be heard without an input file:
// a plucked-string phrase over a kick/snare/hat loop, in stereo.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds = 8.0);
} // namespace skarnel::render
