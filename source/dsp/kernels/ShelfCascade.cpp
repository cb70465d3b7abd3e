#include "dsp/kernels/ShelfCascade.h"

namespace skarnel::dsp
{
using lanes::Float4;

void ShelfCascade::setSections (const BiquadSection& low, const BiquadSection& high) noexcept
{
    coefficients = { lanes::fourLanes (low.b0, low.b0, high.b0, high.b0), lanes::fourLanes (low.b1, low.b1, high.b1, high.b1),
                     lanes::fourLanes (low.b2, low.b2, high.b2, high.b2), lanes::fourLanes (low.a1, low.a1, high.a1, high.a1),
                     lanes::fourLanes (low.a2, low.a2, high.a2, high.a2) };
}

void ShelfCascade::reset() noexcept
{
    s0 = s1 = Float4 (0.0f);
}

void ShelfCascade::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (n <= 0)
        return;

    const auto c = coefficients;
    auto S0 = s0, S1 = s1;
    const auto lowLanes = lanes::laneMask (true, true, false, false);

    // Lanes 2 and 3 of 'y' (the high shelves' outputs) to the two channels.
    const auto emit = [&] (const Float4& y, int k) {
        outLeft[k] = lanes::laneOf<2> (y);
        outRight[k] = lanes::laneOf<3> (y);
    };

    // The first sample enters the low shelves only.
    const auto oldS0 = S0, oldS1 = S1;
    auto y = lanes::biquadStep (c, S0, S1, lanes::stereo (inLeft[0], inRight[0]));
    S0 = lanes::select (lowLanes, S0, oldS0);
    S1 = lanes::select (lowLanes, S1, oldS1);

    // From here on, lanes 2 and 3 take what lanes 0 and 1 gave one step before.
    for (int k = 1; k < n; ++k)
    {
        y = lanes::biquadStep (c, S0, S1, lanes::lowHalves (lanes::stereo (inLeft[k], inRight[k]), y));
        emit (y, k - 1);
    }

    // The last sample leaves through the high shelves only.
    const auto lowS0 = S0, lowS1 = S1;
    y = lanes::biquadStep (c, S0, S1, lanes::lowHalves (Float4 (0.0f), y));
    S0 = lanes::select (lowLanes, lowS0, S0);
    S1 = lanes::select (lowLanes, lowS1, S1);
    emit (y, n - 1);

    s0 = S0;
    s1 = S1;
}
} // namespace skarnel::dsp
