#pragma once

#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"

#include <algorithm>

namespace skarnel::dsp
{
// The compressor's static curve: gain change in dB for a detector level, downward only,
// with a quadratic soft knee centred on the threshold.
struct GainComputer
{
    static constexpr float kneeWidthDb = 6.0f;
    static constexpr float envelopeFloor = 1.0e-8f; // -160 dB, keeps the logarithm finite

    // Gain change in dB (never positive) for a detector level in dB.
    static float gainChangeDb (float levelDb, float thresholdDb, float ratio) noexcept
    {
        const auto halfKnee = kneeWidthDb * 0.5f;

        if (levelDb < thresholdDb - halfKnee)
            return 0.0f;

        if (levelDb > thresholdDb + halfKnee)
            return thresholdDb + (levelDb - thresholdDb) / ratio - levelDb;

        const auto intoKnee = levelDb - thresholdDb + halfKnee;
        return (1.0f / ratio - 1.0f) * intoKnee * intoKnee / (2.0f * kneeWidthDb);
    }

    // The linear gain for an envelope, before make-up. The logarithm and the power are the
    // correctly rounded ones of kernels/, so that every platform gives the same bits.
    static float gainFor (float envelope, float thresholdDb, float ratio) noexcept
    {
        const auto levelDb = 20.0f * roundedmath::log10 (std::max (envelope, envelopeFloor));
        return roundedmath::exp10 (gainChangeDb (levelDb, thresholdDb, ratio) / 20.0f);
    }
};
} // namespace skarnel::dsp
