#pragma once

#include "state/ParameterTable.h"

#include <juce_core/juce_core.h>
#include <vector>

// One factory preset: a name and the plain value of every parameter.
struct VorrikPreset
{
    juce::String name;
    ParameterValues values;
};

// The fixed bank of factory presets, index = host program number.
std::vector<VorrikPreset> makeFactoryPresets();
