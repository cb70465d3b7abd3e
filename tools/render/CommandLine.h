#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace skarnel::render
{
// What the command line asks for, every value checked for range and every combination
// checked; what the arguments name (files, presets, parameters) is checked by the run.
struct Options
{
    juce::String input, output, allPresetsDir, plot;
    std::optional<juce::String> presetText;
    juce::StringArray settings;
    int blockSize = 512, bits = 0;
    bool demo = false, bypass = false, force = false, noDither = false, listPresets = false, listParams = false, help = false, version = false;
    int renderOptions = 0; // how many options that only a render uses were given
};

// Reads the arguments (without the program's name). Throws Failure with usageError and
// the reason when they do not make a valid command.
Options parseCommandLine (const juce::StringArray& args);
} // namespace skarnel::render
