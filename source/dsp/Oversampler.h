#pragma once

#include <juce_dsp/juce_dsp.h>
#include <memory>

namespace OversamplerSettings
{
// Two cascaded 2x half-band stages: the waveshapers run at four times the host rate.
constexpr size_t numStages = 2;
constexpr int factor = 1 << numStages;

// Builds the distortion module's oversampler for 1 or 2 channels (other counts are limited to that range).
std::unique_ptr<juce::dsp::Oversampling<float>> create (int numChannels);
} // namespace OversamplerSettings
