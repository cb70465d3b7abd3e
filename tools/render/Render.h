#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <optional>

namespace skarnel::render
{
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

// Runs 'audio' (one or two channels) through the processor in place, host-style: prepared
// for the file's rate and the block size, then fed block by block.
void renderInPlace (VorrikProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                    const RenderSettings& settings, const std::function<void (double)>& progress = {});
} // namespace skarnel::render
