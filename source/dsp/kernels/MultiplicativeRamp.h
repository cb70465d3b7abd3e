#pragma once

#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"

#include <cmath>

namespace skarnel::dsp
{
// A ramp that moves by a constant factor per sample (even steps in octaves: the cutoff
// glide), doing exactly what juce::SmoothedValue<float, ValueSmoothingTypes::Multiplicative>
// does, step for step, except that its logarithm and exponential are the correctly rounded
// ones of kernels/ instead of the C library's logf/expf, whose last bit differs between
// platforms. Values must stay away from zero (as the framework's ramp requires).
class MultiplicativeRamp
{
public:
    MultiplicativeRamp() noexcept = default;
    explicit MultiplicativeRamp (float initialValue) noexcept : currentValue (initialValue), target (initialValue) {}

    void reset (double sampleRate, double rampLengthInSeconds) noexcept { reset ((int) std::floor (rampLengthInSeconds * sampleRate)); }

    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float newValue) noexcept
    {
        target = currentValue = newValue;
        countdown = 0;
    }

    void setTargetValue (float newValue) noexcept
    {
        if (newValue == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (newValue);
            return;
        }
        target = newValue;
        countdown = stepsToTarget;
        step = roundedmath::exp ((roundedmath::log (std::abs (target)) - roundedmath::log (std::abs (currentValue))) / (float) countdown);
    }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return target;
        --countdown;
        currentValue = isSmoothing() ? currentValue * step : target;
        return currentValue;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return currentValue; }
    float getTargetValue() const noexcept { return target; }

private:
    float currentValue = 1.0f, target = 1.0f, step = 1.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace skarnel::dsp
