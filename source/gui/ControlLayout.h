#pragma once

#include "state/ParameterTable.h"

#include <cstddef>

namespace skarnel::gui
{
// The editor's design grid, which the window scales.
inline constexpr int gridWidth = 520, gridHeight = 640;

// A rectangle on the design grid.
struct DesignRect
{
    float x, y, w, h;
};

// A control bound to a parameter, and where it sits. Names, captions and units come
// from the parameter table.
struct ControlRow
{
    ParameterId parameter;
    DesignRect area;
};

// clang-format off
inline constexpr ControlRow knobRows[] = {
    { ParameterId::tubeAmount,   { 38, 194, 95, 126 } },
    { ParameterId::mechAmount,   { 143, 194, 95, 126 } },
    { ParameterId::filterCutoff, { 280, 194, 95, 126 } },
    { ParameterId::filterReso,   { 385, 194, 95, 126 } },
    { ParameterId::compAmount,   { 82, 396, 112, 128 } },
    { ParameterId::masterVolume, { 280, 396, 95, 128 } },
    { ParameterId::dryWet,       { 385, 396, 95, 128 } },
};

inline constexpr ControlRow switchRows[] = {
    { ParameterId::distEnable,   { 36, 160, 92, 24 } },
    { ParameterId::filterEnable, { 278, 160, 72, 24 } },
    { ParameterId::compEnable,   { 36, 362, 104, 24 } },
    { ParameterId::phatMode,     { 151, 362, 90, 24 } },
};
// clang-format on

// Every parameter has exactly one control in the editor: a switch for a switch, a knob
// for anything else.
constexpr bool eachParameterHasItsControl()
{
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto id = static_cast<ParameterId> (i);
        int knobs = 0, switches = 0;
        for (const auto& row : knobRows)
            knobs += row.parameter == id ? 1 : 0;
        for (const auto& row : switchRows)
            switches += row.parameter == id ? 1 : 0;
        if (knobs + switches != 1 || (switches == 1) != isSwitch (id))
            return false;
    }
    return true;
}
static_assert (eachParameterHasItsControl(), "every parameter needs one control: a knob, or a switch for a switch");

// Where the band below the lowest control starts, as a fraction of the grid's height: the
// band holds only the footer, so a notice laid over it hides no control or readout.
constexpr float belowControlsFrom()
{
    float lowest = 0.0f;
    for (const auto& row : knobRows)
        lowest = row.area.y + row.area.h > lowest ? row.area.y + row.area.h : lowest;
    for (const auto& row : switchRows)
        lowest = row.area.y + row.area.h > lowest ? row.area.y + row.area.h : lowest;
    constexpr float gap = 6.0f;
    return (lowest + gap) / (float) gridHeight;
}
} // namespace skarnel::gui
