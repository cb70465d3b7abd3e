#pragma once

#include "dsp/kernels/StateContract.h"

#include <cmath>
#include <tuple>

namespace skarnel::dsp
{
// A stereo-linked peak envelope: the louder channel's magnitude, followed with one
// coefficient while it rises (attack) and another while it falls (release).
class PeakDetector
{
public:
    // The louder of the first 'numChannels' (1 or 2) samples in magnitude.
    static float linkedPeak (const float* const* channels, int numChannels, int index) noexcept
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto level = std::abs (channels[c][index]);
            if (level > peak)
                peak = level;
        }
        return peak;
    }

    // Moves the envelope one sample towards 'peak' and returns it.
    float follow (float peak, float attackCoeff, float releaseCoeff) noexcept
    {
        const auto coeff = peak > envelope ? attackCoeff : releaseCoeff;
        envelope = coeff * envelope + (1.0f - coeff) * peak;
        return envelope;
    }

    float getEnvelope() const noexcept { return envelope; }
    void reset() noexcept { envelope = 0.0f; }

private:
    friend struct StateContract;
    template <typename Self>
    static auto statesOf (Self& self) noexcept
    {
        return std::tie (self.envelope);
    }

    float envelope = 0.0f;
};
} // namespace skarnel::dsp
