#pragma once

#include "dsp/modules/Compressor.h"
#include "dsp/modules/Distortion.h"
#include "dsp/modules/LadderFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace skarnel::dsp
{
// Everything the chain needs to know for one block, as plain values.
struct ChainSettings
{
    DistortionModule::Parameters distortion;
    LadderFilter::Parameters filter;
    CompressorModule::Parameters compressor;
    float masterDb = 0.0f; // output level
    float dryWet = 1.0f;   // 0 = the dry input only, 1 = the processed signal only
};

// The whole signal path: input cleaning, distortion, filter and compressor, then the
// dry/wet mix, master level, bypass fade and output limit, in sub-blocks no longer than
// the size it was prepared for. No framework plumbing: hosts reach it through the
// plug-in shell, tools and tests drive it directly.
class ProcessingChain
{
public:
    static constexpr double mixRampSeconds = 0.01; // master gain and dry/wet
    static constexpr double bypassRampSeconds = 0.005;
    static constexpr float outputLimit = 2.0f;

    // 'numChannels' is 1 or 2 (more are limited to 2; the rest are silenced in process).
    void prepare (double sampleRate, int maximumBlockSize, int numChannels, const ChainSettings& initial);
    // Clears every filter and envelope; stays prepared.
    void reset() noexcept;
    // Back to the unprepared state: process() gives silence until the next prepare().
    void release() noexcept;

    // Processes 'buffer' in place. 'bypassed' fades to the dry input (and back) as a host's
    // bypass switch does. Blocks of any length are fine; channels beyond the prepared
    // ones are silenced, and a buffer with fewer channels than prepared gives silence.
    void process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings, bool bypassed) noexcept;

private:
    void applySettings (const ChainSettings& settings) noexcept;
    void processSubBlock (juce::AudioBuffer<float>& block, bool bypassed) noexcept;

    DistortionModule distortion;
    LadderFilter ladder;
    CompressorModule compressor;

    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> masterGainRamp { 0.0f };
    juce::SmoothedValue<float> dryWetRamp { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f };
    float masterDb = 0.0f;
    float dryWet = 1.0f;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
};
} // namespace skarnel::dsp
