#pragma once

#include "state/ParameterTable.h"

#include <cmath>
#include <juce_core/juce_core.h>

namespace skarnel::formats
{
// The value a parameter holds once a host sets it to 'plain' through the VST3 shell's
// parameter objects (or a preset is loaded there): the plain value is snapped and made
// 0..1, the parameter snaps what that gives back, and the shell's value store reads it
// back through the same conversion once more. The LV2 shell plays port values through
// this, so a setting sounds the same bit for bit in both formats and in the renderer.
// Allocates nothing (the range's conversion functions stay empty).
class StoredValue
{
public:
    explicit StoredValue (const ParameterRow& row) noexcept
        : range (row.start, row.end, row.interval, row.skew, false)
    {
    }

    float operator() (float plain) const noexcept
    {
        return toPlain (toNormalised (toPlain (toNormalised (plain))));
    }

private:
    float toNormalised (float plain) const noexcept
    {
        return range.convertTo0to1 (range.snapToLegalValue (plain));
    }
    float toPlain (float normalised) const noexcept
    {
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
    }

    juce::NormalisableRange<float> range;
};
} // namespace skarnel::formats
