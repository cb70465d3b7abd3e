#pragma once

#include "state/ParameterTable.h"

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

namespace skarnel
{
// The preset bank's columns. Loading a preset sets the parameters in this order, so it is
// also the order in which hosts see the changes arrive; parameters left out keep their
// defaults in every factory preset and are set after these, in host order.
inline constexpr ParameterId presetColumns[] = {
    ParameterId::tubeAmount,
    ParameterId::mechAmount,
    ParameterId::filterCutoff,
    ParameterId::filterReso,
    ParameterId::compAmount,
    ParameterId::phatMode,
    ParameterId::distEnable,
    ParameterId::filterEnable,
    ParameterId::compEnable,
    ParameterId::masterVolume,
    ParameterId::dryWet,
};
constexpr std::size_t numPresetColumns = std::size (presetColumns);

constexpr bool eachParameterAtMostOnce (const ParameterId* ids, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (ids[i] == ids[j])
                return false;
    return true;
}
static_assert (eachParameterAtMostOnce (presetColumns, numPresetColumns), "a preset column is listed twice");

// One factory preset: a name and the plain value of every parameter.
struct VorrikPreset
{
    juce::String name;
    ParameterValues values;
};

// The fixed bank of factory presets, index = host program number.
std::vector<VorrikPreset> makeFactoryPresets();

// Host indices in the order a preset load sets them.
const std::array<int, numParameters>& presetApplyOrder();
} // namespace skarnel
