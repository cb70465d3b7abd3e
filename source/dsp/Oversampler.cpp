/*
 * Builds a JUCE oversampler from polyphase IIR half-band stages, which delay the signal little but
 * shift its phase unevenly across frequency.
 */
#include "dsp/Oversampler.h"

namespace OversamplerSettings
{
// The caller must run initProcessing before processing, because that sizes the internal buffers.
std::unique_ptr<juce::dsp::Oversampling<float>> create (int numChannels)
{
    constexpr bool maximumQuality = true;
    constexpr bool integerLatency = false; // no fractional-delay compensation: the host is told latency 0

    return std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) juce::jlimit (1, 2, numChannels),
        numStages,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
        maximumQuality,
        integerLatency);
}
} // namespace OversamplerSettings
