#pragma once

#include "dsp/kernels/StateContract.h"

#include <array>
#include <functional>
#include <tuple>
#include <vector>

namespace skarnel::dsp
{
// Four-times oversampling in two cascaded 2x half-band stages, each a polyphase pair of
// first-order all-pass chains. It reproduces the framework's
// dsp::Oversampling<float> (filterHalfBandPolyphaseIIR, maximum quality, two stages) bit
// for bit: the same filter design, the same arithmetic per sample,
//     out = alpha in + state,   state = in - alpha out,
// and the same snapping of tiny states to zero at the end of every call. What differs is
// the order of work: the direct and delayed chains of both channels run side by side in
// four lanes.
class HalfBandOversampler
{
public:
    static constexpr int numStages = 2;
    static constexpr int factor = 1 << numStages;

    // Designs the filters (as the framework does) and sizes the buffers; allocates.
    void prepare (int numChannels, int maximumBlockSize);
    void reset() noexcept;
    // Takes over another oversampler's filter states (one prepared alike), so that a second
    // path can start in step with one that has been running.
    void copyStatesFrom (const HalfBandOversampler& other) noexcept;

    // Upsamples 'n' host-rate samples of each of 'numChannels' channels (at most the
    // prepared number; the others keep their state); returns the factor * n samples of
    // each channel, which the caller may change in place before processDown.
    float* const* processUp (const float* const* input, int numChannels, int n) noexcept;
    // Downsamples the oversampled buffer back into 'output' (n samples per channel).
    void processDown (float* const* output, int numChannels, int n) noexcept;

private:
    struct Stage
    {
        void up (const float* const* in, float* const* out, int active, int n) noexcept;
        void down (const float* const* in, float* const* out, int active, int n) noexcept;
        void reset() noexcept;

        // Every all-pass state and the delayed outputs. With one channel the right lanes
        // only mirror the left and reach no output, so they are left out.
        template <typename Self>
        static auto statesOf (Self& self) noexcept
        {
            const auto lanes = 2 * self.channels;
            return std::make_tuple (lanesInUse (self.upState, lanes), lanesInUse (self.downState, lanes), std::ref (self.downDelay));
        }

        // Per all-pass index, four lanes: left direct, left delayed, right direct, right delayed.
        std::vector<std::array<float, 4>> upAlpha, downAlpha, upState, downState;
        std::vector<std::array<float, 4>> idleBackup; // sized in prepare: no allocation while processing
        int upCommon = 0, downCommon = 0;             // indices where both chains have a section
        std::array<float, 2> downDelay {};            // the delayed chain's last output, per channel
        int channels = 1;
    };

    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.stages);
    }

    std::array<Stage, numStages> stages;
    std::array<std::vector<float>, 2> twoTimes, fourTimes; // per channel
    std::array<float*, 2> twoTimesPointers {}, fourTimesPointers {};
    int channels = 1;
};
} // namespace skarnel::dsp
