#pragma once

#include "dsp/SilenceReplay.h"
#include "dsp/modules/Compressor.h"
#include "dsp/modules/Distortion.h"
#include "dsp/modules/LadderFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <tuple>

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

    // Whether silence (+0.0 in every sample) may skip the processing once nothing inside
    // changes any more but in a repeating cycle: no ramp or fade moving, and a block of
    // silence that left every filter, envelope and ramp value exactly as it was a few blocks
    // of the same length before. Those blocks are then written again in turn, bit for bit,
    // and the states put back when sound returns (SilenceReplay). On by default; tests and
    // benchmarks turn it off to compare.
    void setRestShortcut (bool enabled) noexcept { restShortcut = enabled; }
    // Whether the last sub-block was written by the shortcut, for tests and benchmarks.
    bool lastBlockRested() const noexcept { return lastRested; }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.distortion, self.ladder, self.compressor);
    }
    template <typename Self>
    static auto rampsOf (Self& self) noexcept
    {
        return std::make_tuple (rampEntry (self.masterGainRamp, masterGainFor (self.masterDb), RampTime { self.sampleRate, mixRampSeconds }),
                                rampEntry (self.dryWetRamp, juce::jlimit (0.0f, 1.0f, self.dryWet), RampTime { self.sampleRate, mixRampSeconds }),
                                rampEntry (self.bypassFade, self.bypassRequested ? 0.0f : 1.0f, RampTime { self.sampleRate, bypassRampSeconds }));
    }
    static float masterGainFor (float decibels) noexcept;

    void applySettings (const ChainSettings& settings) noexcept;
    void processSubBlock (juce::AudioBuffer<float>& block) noexcept;
    // The processing itself, once the ramps and fades have their targets.
    void render (juce::AudioBuffer<float>& block) noexcept;
    // A block of +0.0 with nothing moving: true where a kept block was written, false
    // where this one was rendered (and kept).
    bool restOnSilence (juce::AudioBuffer<float>& block) noexcept;
    // Ends a replay of silence, if one runs, putting back the states the full chain would
    // have after the last block written; the search for a cycle starts again.
    void endRest() noexcept;
    bool isSilence (const juce::AudioBuffer<float>& block) const noexcept;

    DistortionModule distortion;
    LadderFilter ladder;
    CompressorModule compressor;

    juce::AudioBuffer<float> dryBuffer;        // the input, for the bypass fade
    juce::AudioBuffer<float> alignedDryBuffer; // the input in phase with the processed signal, for the mix
    juce::SmoothedValue<float> masterGainRamp { 0.0f };
    juce::SmoothedValue<float> dryWetRamp { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f };
    double sampleRate = 44100.0;
    float masterDb = 0.0f;
    float dryWet = 1.0f;
    bool bypassRequested = false;
    SilenceReplay silenceReplay;
    bool restShortcut = true;
    bool lastRested = false;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
};
} // namespace skarnel::dsp
