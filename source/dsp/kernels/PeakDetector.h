#pragma once

#include "dsp/kernels/StateSnapshot.h"

#include <cmath>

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
    // Its state, out and back, for the silence shortcut.
    void snapshot (StateSnapshot& into) const noexcept { into.add (envelope); }
    void restore (const StateSnapshot& from, int& position) noexcept { envelope = from.read (position); }
    void reset() noexcept { envelope = 0.0f; }

private:
    float envelope = 0.0f;
};
} // namespace skarnel::dsp
