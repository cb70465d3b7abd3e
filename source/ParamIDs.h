#pragma once

#include <juce_core/juce_core.h>

// Parameter identifiers. Hosts derive their parameter numbers from these texts and
// saved projects key values by them: never rename one.
namespace ParamIDs
{
extern const juce::String tubeAmount;
extern const juce::String mechAmount;
extern const juce::String distEnable;
extern const juce::String filterCutoff;
extern const juce::String filterReso;
extern const juce::String filterEnable;
extern const juce::String compAmount;
extern const juce::String phatMode;
extern const juce::String compEnable;
extern const juce::String masterVolume;
extern const juce::String dryWet;
} // namespace ParamIDs
