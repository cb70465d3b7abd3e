#include "dsp/kernels/HalfBandOversampler.h"
#include "dsp/kernels/HalfBandDesigns.h"
#include "dsp/kernels/Lanes.h"

#include <juce_dsp/juce_dsp.h>
#include <algorithm>

namespace skarnel::dsp
{
namespace
{
// The framework snaps an all-pass state this small to zero after every call.
inline void snapToZero (float& x) noexcept
{
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
}

using lanes::Float4;

// Lanes: left direct, left delayed, right direct, right delayed.
inline auto directLanes() noexcept { return lanes::laneMask (true, false, true, false); }

// Runs the four lanes of each sample through the all-pass sections; past 'common' only
// the direct lanes have sections, so the delayed lanes keep their value. The section
// counts are known at compile time: coefficients and states stay in registers for the
// whole block. 'input' gives the lanes of sample k and
// 'output' takes them.
template <std::size_t total, std::size_t common, typename Input, typename Output>
void runChains (int n, const std::array<float, 4>* alpha, std::array<float, 4>* state, Input input, Output output) noexcept
{
    Float4 a[total], s[total];
    for (std::size_t i = 0; i < total; ++i)
        a[i] = Float4::load_unaligned (alpha[i].data()), s[i] = Float4::load_unaligned (state[i].data());
    const auto direct = directLanes();
    for (int k = 0; k < n; ++k)
    {
        auto x = input (k);
        for (std::size_t i = 0; i < total; ++i)
        {
            const auto y = lanes::allPassStep (a[i], s[i], x);
            x = i < common ? y : lanes::select (direct, y, x);
        }
        output (k, x);
    }
    for (std::size_t i = 0; i < total; ++i)
        s[i].store_unaligned (state[i].data());
}

// Upsampling: each host sample enters both chains of its channel; the two outputs are
// the even and odd samples at twice the rate.
template <std::size_t total, std::size_t common>
void upKernel (const float* left, const float* right, float* outLeft, float* outRight, bool stereo, int n,
               const std::array<float, 4>* alpha, std::array<float, 4>* state) noexcept
{
    runChains<total, common> (
        n, alpha, state, [=] (int k) { return lanes::fourLanes (left[k], left[k], right[k], right[k]); },
        [=] (int k, const Float4& x) {
            lanes::storeLowPair (outLeft + 2 * k, x);
            if (stereo)
                lanes::storeHighPair (outRight + 2 * k, x);
        });
}

// Downsampling: each pair of samples feeds the two chains of its channel; the output is
// the mean of the direct chain and the delayed chain's previous output.
template <std::size_t total, std::size_t common>
void downKernel (const float* left, const float* right, float* outLeft, float* outRight, bool stereo, int n,
                 const std::array<float, 4>* alpha, std::array<float, 4>* state, float& delayLeft, float& delayRight) noexcept
{
    runChains<total, common> (
        n, alpha, state, [=] (int k) { return lanes::loadPairs (left + 2 * k, right + 2 * k); },
        [&] (int k, const Float4& x) {
            outLeft[k] = (delayLeft + lanes::laneOf<0> (x)) * 0.5f;
            delayLeft = lanes::laneOf<1> (x);
            if (stereo)
            {
                outRight[k] = (delayRight + lanes::laneOf<2> (x)) * 0.5f;
                delayRight = lanes::laneOf<3> (x);
            }
        });
}

// A design's coefficients in lanes, as the chains run them (the framework splits its
// design so): section i holds the direct path's a_2i in the direct lanes and the delayed
// path's a_2i+1 (zero past the last) in the delayed lanes.
template <int sections>
constexpr std::array<std::array<float, 4>, (std::size_t) sections> laneCoefficients (const halfband::Design& design) noexcept
{
    std::array<std::array<float, 4>, (std::size_t) sections> alpha {};
    for (int i = 0; i < sections; ++i)
    {
        const auto direct = design.coefficients[(std::size_t) (2 * i)];
        const auto delayed = 2 * i + 1 < design.count ? design.coefficients[(std::size_t) (2 * i + 1)] : 0.0f;
        alpha[(std::size_t) i] = { direct, delayed, direct, delayed };
    }
    return alpha;
}
} // namespace

template <int index>
void HalfBandOversampler::Stage<index>::up (const float* const* in, float* const* out, int active, int n) noexcept
{
    static constexpr auto alpha = laneCoefficients<upSections> (upDesign);
    // With one channel of two active, the right lanes compute a copy of the left; their
    // states are put back afterwards, as the framework leaves an idle channel alone.
    if (active < channels)
        std::copy (upState.begin(), upState.end(), idleBackup.begin());
    const auto stereo = active > 1;
    upKernel<(std::size_t) upSections, (std::size_t) upCommon> (in[0], in[active - 1], out[0], out[stereo ? 1 : 0], stereo, n, alpha.data(), upState.data());
    for (size_t i = 0; active < channels && i < upState.size(); ++i)
        upState[i] = { upState[i][0], upState[i][1], idleBackup[i][2], idleBackup[i][3] };
    for (auto& s : upState)
        for (int lane = 0; lane < 2 * channels; ++lane)
            snapToZero (s[(size_t) lane]);
}

template <int index>
void HalfBandOversampler::Stage<index>::down (const float* const* in, float* const* out, int active, int n) noexcept
{
    static constexpr auto alpha = laneCoefficients<downSections> (downDesign);
    if (active < channels)
        std::copy (downState.begin(), downState.end(), idleBackup.begin());
    const auto stereo = active > 1;
    auto delayLeft = downDelay[0], delayRight = downDelay[1];
    downKernel<(std::size_t) downSections, (std::size_t) downCommon> (in[0], in[active - 1], out[0], out[stereo ? 1 : 0], stereo, n, alpha.data(),
                                                                      downState.data(), delayLeft, delayRight);
    downDelay = { delayLeft, delayRight };
    for (size_t i = 0; active < channels && i < downState.size(); ++i)
        downState[i] = { downState[i][0], downState[i][1], idleBackup[i][2], idleBackup[i][3] };
    for (auto& s : downState)
        for (int lane = 0; lane < 2 * channels; ++lane)
            snapToZero (s[(size_t) lane]);
}

void HalfBandOversampler::prepare (int numChannels, int maximumBlockSize)
{
    channels = juce::jlimit (1, 2, numChannels);
    first.channels = second.channels = channels;
    for (int c = 0; c < 2; ++c)
    {
        twoTimes[(size_t) c].assign ((size_t) (2 * juce::jmax (1, maximumBlockSize)), 0.0f);
        fourTimes[(size_t) c].assign ((size_t) (4 * juce::jmax (1, maximumBlockSize)), 0.0f);
        twoTimesPointers[(size_t) c] = twoTimes[(size_t) (c < channels ? c : 0)].data();
        fourTimesPointers[(size_t) c] = fourTimes[(size_t) (c < channels ? c : 0)].data();
    }
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    StateContract::clear (*this);
    for (auto* buffers : { &twoTimes, &fourTimes })
        for (auto& b : *buffers)
            std::fill (b.begin(), b.end(), 0.0f);
}

float* const* HalfBandOversampler::processUp (const float* const* input, int numChannels, int n) noexcept
{
    const auto active = juce::jlimit (1, channels, numChannels);
    const float* const host[2] = { input[0], input[active - 1] };
    first.up (host, twoTimesPointers.data(), active, n);
    // Past the first stage the framework runs every prepared channel, whatever the block
    // held (an idle channel's intermediate buffer keeps what it last had): so does this.
    second.up (twoTimesPointers.data(), fourTimesPointers.data(), channels, 2 * n);
    return fourTimesPointers.data();
}

void HalfBandOversampler::processDown (float* const* output, int numChannels, int n) noexcept
{
    const auto active = juce::jlimit (1, channels, numChannels);
    second.down (fourTimesPointers.data(), twoTimesPointers.data(), channels, 2 * n);
    float* const host[2] = { output[0], output[active - 1] };
    first.down (twoTimesPointers.data(), host, active, n);
}
} // namespace skarnel::dsp
