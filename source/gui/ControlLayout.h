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

// The framed sections the controls and their captions sit in, on the design grid. Only
// the master section has a title: the others carry their switch as heading.
inline constexpr std::size_t masterSection = 3;
inline constexpr DesignRect sectionAreas[] = {
    { 24, 150, 230, 190 },
    { 266, 150, 230, 190 },
    { 24, 352, 230, 190 },
    { 266, 352, 230, 190 },
};

// Where the band below the sections starts, as a fraction of the grid's height: the band
// holds only the footer, so a notice laid over it hides no control, readout or caption.
constexpr float belowControlsFrom()
{
    float lowest = 0.0f;
    for (const auto& area : sectionAreas)
        lowest = area.y + area.h > lowest ? area.y + area.h : lowest;
    constexpr float gap = 4.0f; // clear of the sections' frame lines
    return (lowest + gap) / (float) gridHeight;
}
} // namespace skarnel::gui
