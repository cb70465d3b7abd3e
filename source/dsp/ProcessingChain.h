#pragma once

#include "dsp/kernels/StateSnapshot.h"
#include "dsp/modules/Compressor.h"
#include "dsp/modules/Distortion.h"
#include "dsp/modules/LadderFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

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
    // and the states put back when sound returns. On by default; tests and benchmarks turn
    // it off to compare.
    void setRestShortcut (bool enabled) noexcept { restShortcut = enabled; }
    // Whether the last sub-block was written by the shortcut, for tests and benchmarks.
    bool lastBlockRested() const noexcept { return lastRested; }

private:
    void applySettings (const ChainSettings& settings) noexcept;
    void processSubBlock (juce::AudioBuffer<float>& block, bool bypassed) noexcept;
    // The processing itself, once the ramps and fades have their targets.
    void render (juce::AudioBuffer<float>& block) noexcept;
    // The silence shortcut for a block of +0.0 with nothing moving: true where a stored
    // block was written, false where this one was rendered.
    bool restOnSilence (juce::AudioBuffer<float>& block) noexcept;
    // Ends the shortcut if it is on (the filter states become those after the last block
    // written) and drops the blocks kept, so the search for a cycle starts again.
    void forgetSilence() noexcept;
    int cycleSlot (int offset) const noexcept;
    bool isSilence (const juce::AudioBuffer<float>& block) const noexcept;
    bool isSteady() const noexcept;
    void snapshot (StateSnapshot& into) const noexcept;

    DistortionModule distortion;
    LadderFilter ladder;
    CompressorModule compressor;

    juce::AudioBuffer<float> dryBuffer;        // the input, for the bypass fade
    juce::AudioBuffer<float> alignedDryBuffer; // the input in phase with the processed signal, for the mix
    juce::SmoothedValue<float> masterGainRamp { 0.0f };
    juce::SmoothedValue<float> dryWetRamp { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f };
    float masterDb = 0.0f;
    float dryWet = 1.0f;
    bool restShortcut = true;
    bool lastRested = false;
    // The last blocks of silence and the states after each, in a ring of cycleCapacity
    // slots; slot k's samples start at k * preparedBlockSize. A repeating cycle, once found,
    // is the cyclePeriod slots from cycleStart on; cyclePosition is the one written last.
    static constexpr int maxCycleBlocks = 16, maxCycleSamples = 16384;
    std::array<StateSnapshot, maxCycleBlocks> recentStates;
    juce::AudioBuffer<float> recentOutput;
    int cycleCapacity = 2, recentCount = 0, recentLength = 0;
    int cycleStart = 0, cyclePeriod = 0, cyclePosition = 0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
};
} // namespace skarnel::dsp
