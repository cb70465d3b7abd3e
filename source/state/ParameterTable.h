#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstddef>

// Every parameter, one row each, in host order: a row's place is the host's parameter
// number and its identifier is what hosts and saved projects know it by, so a released
// row is never renamed or moved; a new parameter goes at the end. Everything else about
// the parameters (identifiers, value fields, count, table rows) is generated from here.
// Switches are plain 0..1 parameters with interval 1. The cutoff's skew spreads the knob
// evenly over octaves rather than hertz.
//
// clang-format off
//  X (identifier,  host name,       editor caption, unit, start,  end,      interval, skew, default)
#define SKARNEL_PARAMETERS(X)                                                                    \
    X (tubeAmount,   "Tube",          "TUBE",        "",   0.0f,   1.0f,     0.001f,   1.0f, 0.0f) \
    X (mechAmount,   "Mech",          "MECH",        "",   0.0f,   1.0f,     0.001f,   1.0f, 0.0f) \
    X (distEnable,   "Distortion On", "DISTORTION",  "",   0.0f,   1.0f,     1.0f,     1.0f, 1.0f) \
    X (filterCutoff, "Cutoff",        "CUTOFF",      "Hz", 20.0f,  20000.0f, 1.0f,     0.3f, 20000.0f) \
    X (filterReso,   "Resonance",     "RESONANCE",   "",   0.0f,   1.0f,     0.001f,   1.0f, 0.0f) \
    X (filterEnable, "Filter On",     "FILTER",      "",   0.0f,   1.0f,     1.0f,     1.0f, 0.0f) \
    X (compAmount,   "Comp Amount",   "AMOUNT",      "",   0.0f,   1.0f,     0.001f,   1.0f, 0.0f) \
    X (phatMode,     "Phat",          "PHAT MODE",   "",   0.0f,   1.0f,     1.0f,     1.0f, 0.0f) \
    X (compEnable,   "Compressor On", "COMPRESSOR",  "",   0.0f,   1.0f,     1.0f,     1.0f, 1.0f) \
    X (masterVolume, "Master",        "OUTPUT",      "dB", -24.0f, 12.0f,    0.1f,     1.0f, 0.0f) \
    X (dryWet,       "Mix",           "MIX",         "",   0.0f,   1.0f,     0.001f,   1.0f, 1.0f)
// clang-format on

namespace skarnel
{
// A parameter's host index, by name.
enum class ParameterId : int
{
#define SKARNEL_PARAMETER_ENUM(id, ...) id,
    SKARNEL_PARAMETERS (SKARNEL_PARAMETER_ENUM)
#undef SKARNEL_PARAMETER_ENUM
};

#define SKARNEL_PARAMETER_COUNT(...) +1
constexpr std::size_t numParameters = 0 SKARNEL_PARAMETERS (SKARNEL_PARAMETER_COUNT);
#undef SKARNEL_PARAMETER_COUNT

constexpr std::size_t indexOf (ParameterId id) noexcept
{
    return (std::size_t) id;
}

// A switch is a 0..1 parameter in steps of 1; it is on above the threshold.
constexpr bool isSwitchRange (float start, float end, float interval) noexcept
{
    return start == 0.0f && end == 1.0f && interval == 1.0f;
}
constexpr float switchOnThreshold = 0.5f;
inline bool isOn (float switchValue) noexcept { return switchValue > switchOnThreshold; }

constexpr bool isSwitch (ParameterId id) noexcept
{
    constexpr bool switches[] = {
#define SKARNEL_PARAMETER_IS_SWITCH(id, name, caption, unit, start, end, interval, ...) \
    isSwitchRange (start, end, interval),
        SKARNEL_PARAMETERS (SKARNEL_PARAMETER_IS_SWITCH)
#undef SKARNEL_PARAMETER_IS_SWITCH
    };
    return switches[indexOf (id)];
}

// Parameter identifiers as the host and saved projects see them.
namespace ParamIDs
{
#define SKARNEL_PARAMETER_ID(id, ...) inline const juce::String id { #id };
SKARNEL_PARAMETERS (SKARNEL_PARAMETER_ID)
#undef SKARNEL_PARAMETER_ID
} // namespace ParamIDs

// The plain value of every parameter, as the host sees it (switches are 0 or 1); a new
// object holds the declared defaults.
struct ParameterValues
{
#define SKARNEL_PARAMETER_FIELD(id, name, caption, unit, start, end, interval, skew, defaultValue) \
    float id = defaultValue;
    SKARNEL_PARAMETERS (SKARNEL_PARAMETER_FIELD)
#undef SKARNEL_PARAMETER_FIELD

    float& operator[] (ParameterId id) noexcept
    {
        return this->*fieldOf (id);
    }
    float operator[] (ParameterId id) const noexcept { return this->*fieldOf (id); }

private:
    static constexpr float ParameterValues::*fieldOf (ParameterId id) noexcept
    {
        constexpr float ParameterValues::*fields[] = {
#define SKARNEL_PARAMETER_FIELD_POINTER(id, ...) &ParameterValues::id,
            SKARNEL_PARAMETERS (SKARNEL_PARAMETER_FIELD_POINTER)
#undef SKARNEL_PARAMETER_FIELD_POINTER
        };
        return fields[indexOf (id)];
    }
};

// Everything about one parameter that the host, the editor, the presets, the state and
// the tools need to know.
struct ParameterRow
{
    ParameterId index;
    const juce::String& id;
    const char* name;    // shown by hosts
    const char* caption; // the editor's label under a knob, or a switch's text
    const char* unit;    // for display next to the value ("Hz", "dB"); hosts get no unit
    float start, end, interval, skew, defaultValue;

    bool isSwitch() const noexcept { return isSwitchRange (start, end, interval); }
};

// The parameters in host order (index 0 first).
const std::array<ParameterRow, numParameters>& parameterTable();

inline const ParameterRow& rowOf (ParameterId id) { return parameterTable()[indexOf (id)]; }

// The row for an identifier, or nullptr.
const ParameterRow* findParameter (const juce::String& id);
} // namespace skarnel
