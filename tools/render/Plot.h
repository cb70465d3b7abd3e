#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace skarnel::render
{
// Draws input and output waveforms and their average spectra into a PNG file.
bool writePlot (const juce::File& file, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                double sampleRate, const juce::String& title);
} // namespace skarnel::render
