#pragma once

#include "dsp/kernels/Lanes.h"
#include "dsp/kernels/StateContract.h"
#include "dsp/kernels/BiquadSection.h"
#include <tuple>

namespace skarnel::dsp
{
// One second-order section per channel, the two channels in two lanes. Each lane computes
// the framework's IIR::Filter<float>::processSample in the same order, so the results are
// bit for bit those of two framework filters.
class BiquadPair
{
public:
    void setSection (const BiquadSection& s) noexcept
    {
        coefficients = { lanes::Float4 (s.b0), lanes::Float4 (s.b1), lanes::Float4 (s.b2),
                         lanes::Float4 (s.a1), lanes::Float4 (s.a2) };
    }

    void reset() noexcept { s0 = s1 = lanes::Float4 (0.0f); }

    // Filters one sample of each channel in place; with one channel, pass it as both.
    void process (float& left, float& right) noexcept
    {
        const auto y = lanes::biquadStep (coefficients, s0, s1, lanes::stereo (left, right));
        left = lanes::laneOf<0> (y);
        right = lanes::laneOf<1> (y);
    }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.s0, self.s1);
    }

    lanes::BiquadCoefficients coefficients { lanes::Float4 (1.0f), lanes::Float4 (0.0f), lanes::Float4 (0.0f),
                                             lanes::Float4 (0.0f), lanes::Float4 (0.0f) };
    lanes::Float4 s0 = lanes::Float4 (0.0f), s1 = lanes::Float4 (0.0f);
};
} // namespace skarnel::dsp
