#pragma once

#include <juce_dsp/juce_dsp.h>
#include <memory>

// The framework's own 4x polyphase IIR oversampler, configured as the distortion's
// half-band oversampler imitates it: the reference the equality tests and the benchmark
// hold that oversampler against.
namespace skarnel::reference
{
// Two cascaded 2x half-band stages: four times the host rate.
constexpr size_t numStages = 2;
constexpr int factor = 1 << numStages;

// For 1 or 2 channels (other counts are limited to that range).
inline std::unique_ptr<juce::dsp::Oversampling<float>> createFrameworkOversampler (int numChannels)
{
    constexpr bool maximumQuality = true;
    constexpr bool integerLatency = false; // no fractional-delay compensation: latency 0

    return std::make_unique<juce::dsp::Oversampling<float>> ((size_t) juce::jlimit (1, 2, numChannels), numStages,
                                                             juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                             maximumQuality, integerLatency);
}
} // namespace skarnel::reference
