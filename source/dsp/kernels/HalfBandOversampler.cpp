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

// Runs the four lanes of 'x' through the all-pass sections; past 'common' only the
// direct lanes have sections, so the delayed lanes keep their value.
inline Float4 allPassChains (Float4 x, const std::array<float, 4>* alpha, std::array<float, 4>* state, int common, int total) noexcept
{
    const auto direct = directLanes();
    for (int i = 0; i < total; ++i)
    {
        auto s = Float4::load_unaligned (state[i].data());
        const auto y = lanes::allPassStep (Float4::load_unaligned (alpha[i].data()), s, x);
        s.store_unaligned (state[i].data());
        x = i < common ? y : lanes::select (direct, y, x);
    }
    return x;
}

// The same chains with the section counts known at compile time: coefficients and
// states stay in registers for the whole block. 'input' gives the lanes of sample k and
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

// A path's all-pass coefficients, split as the framework splits its design: the even
// coefficients form the direct path, the odd ones the delayed path (after its unit delay).
struct PathCoefficients
{
    std::vector<float> direct, delayed;
};

PathCoefficients pathsOf (const halfband::Design& design)
{
    PathCoefficients path;
    for (int i = 0; i < design.count; ++i)
        (i % 2 == 0 ? path.direct : path.delayed).push_back (design.coefficients[(size_t) i]);
    return path;
}

void layOut (const PathCoefficients& path, std::vector<std::array<float, 4>>& alpha,
             std::vector<std::array<float, 4>>& state, int& common)
{
    const auto total = path.direct.size();
    common = (int) path.delayed.size();
    alpha.assign (total, { 0.0f, 0.0f, 0.0f, 0.0f });
    state.assign (total, { 0.0f, 0.0f, 0.0f, 0.0f });
    for (size_t i = 0; i < total; ++i)
    {
        const auto delayed = i < path.delayed.size() ? path.delayed[i] : 0.0f;
        alpha[i] = { path.direct[i], delayed, path.direct[i], delayed };
    }
}
} // namespace

void HalfBandOversampler::Stage::reset() noexcept
{
    for (auto* states : { &upState, &downState })
        for (auto& s : *states)
            s = { 0.0f, 0.0f, 0.0f, 0.0f };
    downDelay = { 0.0f, 0.0f };
}

void HalfBandOversampler::copyStatesFrom (const HalfBandOversampler& other) noexcept
{
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& to = stages[s];
        const auto& from = other.stages[s];
        std::copy_n (from.upState.begin(), std::min (from.upState.size(), to.upState.size()), to.upState.begin());
        std::copy_n (from.downState.begin(), std::min (from.downState.size(), to.downState.size()), to.downState.begin());
        to.downDelay = from.downDelay;
    }
}

void HalfBandOversampler::Stage::up (const float* const* in, float* const* out, int active, int n) noexcept
{
    // With one channel of two active, the right lanes compute a copy of the left; their
    // states are put back afterwards, as the framework leaves an idle channel alone.
    if (active < channels)
        std::copy (upState.begin(), upState.end(), idleBackup.begin());
    const auto* left = in[0];
    const auto* right = in[active - 1];
    const auto total = (int) upAlpha.size();
    const auto stereo = active > 1;
    auto* outRight = out[stereo ? 1 : 0];
    if (total == 4 && upCommon == 3)
        upKernel<4, 3> (left, right, out[0], outRight, stereo, n, upAlpha.data(), upState.data());
    else if (total == 3 && upCommon == 2)
        upKernel<3, 2> (left, right, out[0], outRight, stereo, n, upAlpha.data(), upState.data());
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = allPassChains (lanes::fourLanes (left[i], left[i], right[i], right[i]), upAlpha.data(), upState.data(), upCommon, total);
            lanes::storeLowPair (out[0] + 2 * i, x);
            if (stereo)
                lanes::storeHighPair (out[1] + 2 * i, x);
        }
    }
    for (size_t i = 0; active < channels && i < upState.size(); ++i)
        upState[i] = { upState[i][0], upState[i][1], idleBackup[i][2], idleBackup[i][3] };
    for (auto& s : upState)
        for (int lane = 0; lane < 2 * channels; ++lane)
            snapToZero (s[(size_t) lane]);
}

void HalfBandOversampler::Stage::down (const float* const* in, float* const* out, int active, int n) noexcept
{
    if (active < channels)
        std::copy (downState.begin(), downState.end(), idleBackup.begin());
    const auto* left = in[0];
    const auto* right = in[active - 1];
    const auto total = (int) downAlpha.size();
    const auto stereo = active > 1;
    auto* outRight = out[stereo ? 1 : 0];
    auto delayLeft = downDelay[0], delayRight = downDelay[1];
    if (total == 3 && downCommon == 3)
        downKernel<3, 3> (left, right, out[0], outRight, stereo, n, downAlpha.data(), downState.data(), delayLeft, delayRight);
    else if (total == 2 && downCommon == 2)
        downKernel<2, 2> (left, right, out[0], outRight, stereo, n, downAlpha.data(), downState.data(), delayLeft, delayRight);
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = allPassChains (lanes::loadPairs (left + 2 * i, right + 2 * i), downAlpha.data(), downState.data(), downCommon, total);
            out[0][i] = (delayLeft + lanes::laneOf<0> (x)) * 0.5f;
            delayLeft = lanes::laneOf<1> (x);
            if (stereo)
            {
                out[1][i] = (delayRight + lanes::laneOf<2> (x)) * 0.5f;
                delayRight = lanes::laneOf<3> (x);
            }
        }
    }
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
    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];
        layOut (pathsOf (halfband::up[(size_t) n]), stage.upAlpha, stage.upState, stage.upCommon);
        layOut (pathsOf (halfband::down[(size_t) n]), stage.downAlpha, stage.downState, stage.downCommon);
        stage.idleBackup.assign (juce::jmax (stage.upState.size(), stage.downState.size()), {});
        stage.channels = channels;
    }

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
    for (auto& stage : stages)
        stage.reset();
    for (auto* buffers : { &twoTimes, &fourTimes })
        for (auto& b : *buffers)
            std::fill (b.begin(), b.end(), 0.0f);
}

float* const* HalfBandOversampler::processUp (const float* const* input, int numChannels, int n) noexcept
{
    const auto active = juce::jlimit (1, channels, numChannels);
    const float* const host[2] = { input[0], input[active - 1] };
    stages[0].up (host, twoTimesPointers.data(), active, n);
    // Past the first stage the framework runs every prepared channel, whatever the block
    // held (an idle channel's intermediate buffer keeps what it last had): so does this.
    stages[1].up (twoTimesPointers.data(), fourTimesPointers.data(), channels, 2 * n);
    return fourTimesPointers.data();
}

void HalfBandOversampler::processDown (float* const* output, int numChannels, int n) noexcept
{
    const auto active = juce::jlimit (1, channels, numChannels);
    stages[1].down (fourTimesPointers.data(), twoTimesPointers.data(), channels, 2 * n);
    float* const host[2] = { output[0], output[active - 1] };
    stages[0].down (twoTimesPointers.data(), host, active, n);
}
} // namespace skarnel::dsp
