#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One factory preset: plain parameter values, in the order in which they are applied.
struct VorrikPreset
{
    juce::String name;
    float tubeAmount;
    float mechAmount;
    float filterCutoff;
    float filterReso;
    float compAmount;
    bool phatMode;
    bool distEnable;
    bool filterEnable;
    bool compEnable;
    float masterVolume;
    float dryWet;
};

// The fixed bank of factory presets, index = host program number.
std::vector<VorrikPreset> makeFactoryPresets();
