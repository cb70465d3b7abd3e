#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace skarnel::host
{
inline const juce::String productName { "Tavernik Skarnel" };

// Built bundles, as the build placed them (paths come from CMake).
juce::File vst3Bundle();
juce::File lv2Bundle();

// Loads the built VST3 bundle through JUCE's own VST3 hosting.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512);

// Runs the message loop for a while, so that changes the plug-in makes to its own
// parameters reach the host side (they travel through the edit controller and the
// message thread).
void pumpMessages (int milliseconds = 100);

// The host-side parameter at the plug-in's own parameter index (the host numbers them in
// the plug-in's order; the wrapper's bypass and program parameters come after).
juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& instance, int index);

// Sets a host-side parameter and lets the plug-in see the change.
void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised);
} // namespace skarnel::host
