#pragma once

#include "AudioInput.h"
#include "Loudness.h"
#include "formats/vst3/PluginProcessor.h"

#include <functional>
#include <optional>

namespace skarnel::render
{
class PlotRecorder;

// What a render should set before it runs. Every field has been checked by the parser.
struct RenderSettings
{
    int presetIndex = -1; // none: a new instance is in its first preset
    std::vector<std::pair<juce::String, float>> values;
    int blockSize = 512;
    bool bypass = false;
};

// Finds a preset by its exact name (letter case ignored) or by its index.
std::optional<int> findPreset (VorrikProcessor& processor, const juce::String& nameOrIndex);

// Checks "ID=VALUE" against the parameter set; on failure returns the message to show.
std::optional<juce::String> parseParameterSetting (VorrikProcessor& processor, const juce::String& text,
                                                   std::pair<juce::String, float>& result);

// Applies the preset and the values (through the same host-notifying path as automation).
void applySettings (VorrikProcessor& processor, const RenderSettings& settings);

// The levels of a render's output, before any conversion to integers, and the loudness of
// its input and output.
struct OutputLevels
{
    float peak = 0.0f;
    juce::int64 beyondFullScale = 0; // samples an integer file clips
    juce::int64 atOutputLimit = 0;   // samples the processor held at its output limit
    juce::int64 frames = 0;
    juce::int64 nonFiniteInput = 0; // NaN or infinite samples read, taken as silence
    Loudness input, output;         // of the audio as the plug-in takes it and as written
};

// Streams 'source' through the processor into 'write', host-style: prepared for the
// source's rate and channels and the block size, then fed one block at a time, so memory
// does not grow with the length. With bypass, the host's bypass is engaged before the
// first sample, so the output is the input. 'progress' gets the frames done so far;
// 'plot', if any, sees every block in and out.
OutputLevels renderStream (VorrikProcessor& processor, FrameSource& source,
                           const std::function<void (const float* interleaved, int frames)>& write,
                           const RenderSettings& settings, const std::function<void (juce::int64)>& progress = {},
                           PlotRecorder* plot = nullptr);
} // namespace skarnel::render
