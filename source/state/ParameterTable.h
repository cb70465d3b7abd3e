#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstddef>

// Every parameter, one row each, in host order: a row's place is the host's parameter
// number and its identifier is what hosts and saved projects know it by, so a released
// row is never renamed or moved; a new parameter goes at the end. Everything else about
// the parameters (identifiers, value fields, count, table rows) is generated from here.
// The last column is the parameter's kind (see parameterKinds below) with its default;
// a switch's kind carries its default. The cutoff's skew spreads the knob evenly over
// octaves rather than hertz.
//
// clang-format off
//  X (identifier,  host name,       editor caption, kind and default)
#define SKARNEL_PARAMETERS(X)                                                                              \
    X (tubeAmount,   "Tube",          "TUBE",        amount().withDefault (0.0f))                          \
    X (mechAmount,   "Mech",          "MECH",        amount().withDefault (0.0f))                          \
    X (distEnable,   "Distortion On", "DISTORTION",  toggle (on))                                          \
    X (filterCutoff, "Cutoff",        "CUTOFF",      hz (20.0f, 20000.0f, 0.3f).withDefault (20000.0f))    \
    X (filterReso,   "Resonance",     "RESONANCE",   amount().withDefault (0.0f))                          \
    X (filterEnable, "Filter On",     "FILTER",      toggle (off))                                         \
    X (compAmount,   "Comp Amount",   "AMOUNT",      amount().withDefault (0.0f))                          \
    X (phatMode,     "Phat",          "PHAT MODE",   toggle (off))                                         \
    X (compEnable,   "Compressor On", "COMPRESSOR",  toggle (on))                                          \
    X (masterVolume, "Master",        "OUTPUT",      db (-24.0f, 12.0f, 0.1f).withDefault (0.0f))          \
    X (dryWet,       "Mix",           "MIX",         amount().withDefault (1.0f))
// clang-format on

namespace skarnel
{
// What a kind of parameter is: its range, the step its value moves in, how a knob spreads
// the range (skew 1 is even), the unit shown beside its value ("" for none), and which
// kind it is, so that what a format says about a parameter (a switch, whole steps, a
// unit, a logarithmic scale) follows from its kind rather than from its numbers.
struct ParameterShape;
struct ParameterKind
{
    enum class Tag
    {
        amount,
        toggle,
        hz,
        db
    };

    float start, end, interval, skew;
    const char* unit;
    Tag tag;

    constexpr ParameterShape withDefault (float defaultValue) const noexcept;
};

// A kind and the value its parameter starts at: all a row says about its values.
struct ParameterShape
{
    ParameterKind kind;
    float defaultValue;
};

constexpr ParameterShape ParameterKind::withDefault (float defaultValue) const noexcept
{
    return { *this, defaultValue };
}

// The kinds a row names. Each one fixes what it can, so a row states only what differs
// between parameters of the kind, and every number it states has a name.
namespace parameterKinds
{
// A 0..1 amount in thousandths, without a unit.
constexpr ParameterKind amount() noexcept { return { 0.0f, 1.0f, 0.001f, 1.0f, "", ParameterKind::Tag::amount }; }

// A switch is a plain 0..1 parameter in steps of 1; the kind carries whether it starts on.
enum SwitchDefault
{
    off,
    on
};
constexpr ParameterShape toggle (SwitchDefault startsAs) noexcept
{
    return ParameterKind { 0.0f, 1.0f, 1.0f, 1.0f, "", ParameterKind::Tag::toggle }.withDefault (startsAs == on ? 1.0f : 0.0f);
}

// A frequency in whole hertz, which hosts show on a logarithmic scale (over octaves); the
// skew decides how the editor's knob spreads the range.
constexpr ParameterKind hz (float lowest, float highest, float skew) noexcept
{
    return { lowest, highest, 1.0f, skew, "Hz", ParameterKind::Tag::hz };
}

// A level in decibels, evenly spread, moving in the given step.
constexpr ParameterKind db (float lowest, float highest, float step) noexcept
{
    return { lowest, highest, step, 1.0f, "dB", ParameterKind::Tag::db };
}
} // namespace parameterKinds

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

namespace parameterKinds
{
// Each row's kind and default, in host order, worked out once while compiling (here, so
// that a row names its kind without a prefix).
inline constexpr ParameterShape declaredShapes[] = {
#define SKARNEL_PARAMETER_SHAPE(id, name, caption, shape) shape,
    SKARNEL_PARAMETERS (SKARNEL_PARAMETER_SHAPE)
#undef SKARNEL_PARAMETER_SHAPE
};
} // namespace parameterKinds

constexpr const ParameterShape& shapeOf (ParameterId id) noexcept
{
    return parameterKinds::declaredShapes[indexOf (id)];
}

// A range runs upwards in a positive step, and the default lies inside it: a row whose
// kind was given its bounds the wrong way round stops the build.
constexpr bool everyShapeIsWellFormed() noexcept
{
    for (const auto& shape : parameterKinds::declaredShapes)
    {
        const auto& k = shape.kind;
        if (! (k.start < k.end && k.interval > 0.0f && k.skew > 0.0f && k.start <= shape.defaultValue && shape.defaultValue <= k.end))
            return false;
    }
    return true;
}
static_assert (everyShapeIsWellFormed(), "a parameter's range is reversed, its step or skew is not positive, or its default is outside it");

// A switch (a toggle's 0..1 value in steps of 1) is on above the threshold.
constexpr float switchOnThreshold = 0.5f;
inline bool isOn (float switchValue) noexcept { return switchValue > switchOnThreshold; }

constexpr bool isSwitch (ParameterId id) noexcept
{
    return shapeOf (id).kind.tag == ParameterKind::Tag::toggle;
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
#define SKARNEL_PARAMETER_FIELD(id, ...) float id = shapeOf (ParameterId::id).defaultValue;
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
    ParameterKind::Tag kind;

    bool isSwitch() const noexcept { return kind == ParameterKind::Tag::toggle; }
};

// The parameters in host order (index 0 first).
const std::array<ParameterRow, numParameters>& parameterTable();

inline const ParameterRow& rowOf (ParameterId id) { return parameterTable()[indexOf (id)]; }

// The row for an identifier, or nullptr.
const ParameterRow* findParameter (const juce::String& id);
} // namespace skarnel
