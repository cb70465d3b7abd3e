#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>

// Signal helpers for tests at every level, the DSP ones included.
namespace skarnel::test
{
// Fills every channel with a sine of the given frequency and amplitude.
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double hz, float amplitude, int startSample = 0);

// Runs 'signal' through 'process' in host blocks of 'blockSize' samples.
void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize,
                      const std::function<void (juce::AudioBuffer<float>&)>& process);
} // namespace skarnel::test
