#pragma once

#include "dsp/kernels/BiquadSection.h"
#include "dsp/kernels/Lanes.h"
#include "dsp/kernels/StateContract.h"
#include <tuple>

namespace skarnel::dsp
{
// A low shelf followed by a high shelf on one or two channels: the four second-order
// sections run side by side in four lanes, the high shelves one sample behind the low
// shelves. Each lane does the framework's IIR::Filter<float> processSample arithmetic in
// the same order, with no fused multiply-add, so the output is bit for bit that of two
// framework filters per channel called sample by sample (and nothing is snapped to zero,
// as there).
class ShelfCascade
{
public:
    void setSections (const BiquadSection& lowShelf, const BiquadSection& highShelf) noexcept;
    void reset() noexcept;

    // Filters 'n' samples of each channel into 'out' (which may be the input). With one
    // channel, pass the same pointers for both.
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.s0, self.s1);
    }

    // Lane order: low shelf left, low shelf right, high shelf left, high shelf right.
    lanes::BiquadCoefficients coefficients { lanes::Float4 (1.0f), lanes::Float4 (0.0f), lanes::Float4 (0.0f),
                                             lanes::Float4 (0.0f), lanes::Float4 (0.0f) };
    lanes::Float4 s0 = lanes::Float4 (0.0f), s1 = lanes::Float4 (0.0f);
};
} // namespace skarnel::dsp
