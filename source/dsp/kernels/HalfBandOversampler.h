#pragma once

#include "dsp/kernels/HalfBandDesigns.h"
#include "dsp/kernels/StateContract.h"

#include <algorithm>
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
    static constexpr int numStages = (int) halfband::up.size();
    static constexpr int factor = 1 << numStages;
    static_assert (numStages == 2 && halfband::down.size() == halfband::up.size());

    // Sizes the buffers; allocates.
    void prepare (int numChannels, int maximumBlockSize);
    void reset() noexcept;

    // Upsamples 'n' host-rate samples of each of 'numChannels' channels (at most the
    // prepared number; the others keep their state); returns the factor * n samples of
    // each channel, which the caller may change in place before processDown.
    float* const* processUp (const float* const* input, int numChannels, int n) noexcept;
    // Downsamples the oversampled buffer back into 'output' (n samples per channel).
    void processDown (float* const* output, int numChannels, int n) noexcept;

private:
    // Per all-pass index, four lanes: left direct, left delayed, right direct, right delayed.
    using LaneValues = std::array<float, 4>;

    // Stage 'index' (0 nearest the host rate), its section counts fixed by its designs.
    template <int index>
    struct Stage
    {
        static constexpr auto upDesign = halfband::up[(std::size_t) index];
        static constexpr auto downDesign = halfband::down[(std::size_t) index];
        // Sections in all (the direct path's), and those both paths have.
        static constexpr int upSections = halfband::directSections (upDesign), upCommon = halfband::delayedSections (upDesign);
        static constexpr int downSections = halfband::directSections (downDesign), downCommon = halfband::delayedSections (downDesign);

        void up (const float* const* in, float* const* out, int active, int n) noexcept;
        void down (const float* const* in, float* const* out, int active, int n) noexcept;

        // Every all-pass state and the delayed outputs. With one channel the right lanes
        // only mirror the left and reach no output, so they are left out.
        template <typename Self>
        static auto statesOf (Self& self) noexcept
        {
            const auto lanes = 2 * self.channels;
            return std::make_tuple (lanesInUse (self.upState, lanes), lanesInUse (self.downState, lanes), std::ref (self.downDelay));
        }

        std::array<LaneValues, (std::size_t) upSections> upState {};
        std::array<LaneValues, (std::size_t) downSections> downState {};
        std::array<LaneValues, (std::size_t) std::max (upSections, downSections)> idleBackup {};
        std::array<float, 2> downDelay {}; // the delayed chain's last output, per channel
        int channels = 1;
    };

    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.first, self.second);
    }

    Stage<0> first;
    Stage<1> second;
    std::array<std::vector<float>, 2> twoTimes, fourTimes; // per channel
    std::array<float*, 2> twoTimesPointers {}, fourTimesPointers {};
    int channels = 1;
};
} // namespace skarnel::dsp
