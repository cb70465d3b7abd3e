#include "state/ParameterTable.h"

#include <algorithm>
#include <numeric>

namespace ParamIDs
{
const juce::String tubeAmount { "tubeAmount" };
const juce::String mechAmount { "mechAmount" };
const juce::String distEnable { "distEnable" };
const juce::String filterCutoff { "filterCutoff" };
const juce::String filterReso { "filterReso" };
const juce::String filterEnable { "filterEnable" };
const juce::String compAmount { "compAmount" };
const juce::String phatMode { "phatMode" };
const juce::String compEnable { "compEnable" };
const juce::String masterVolume { "masterVolume" };
const juce::String dryWet { "dryWet" };
} // namespace ParamIDs

const std::array<ParameterSpec, numParameters>& parameterTable()
{
    using V = ParameterValues;
    // Switches are plain 0..1 parameters with interval 1. The cutoff's skew spreads the
    // knob evenly over octaves rather than hertz.
    static const std::array<ParameterSpec, numParameters> table { {
        //  id                      name             caption        unit  start   end       interval skew  default  dec field            rank
        { ParamIDs::tubeAmount,   "Tube",          "TUBE",        "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f,     3, &V::tubeAmount,   0 },
        { ParamIDs::mechAmount,   "Mech",          "MECH",        "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f,     3, &V::mechAmount,   1 },
        { ParamIDs::distEnable,   "Distortion On", "DISTORTION",  "",   0.0f,   1.0f,     1.0f,   1.0f, 1.0f,     0, &V::distEnable,   6 },
        { ParamIDs::filterCutoff, "Cutoff",        "CUTOFF",      "Hz", 20.0f,  20000.0f, 1.0f,   0.3f, 20000.0f, 0, &V::filterCutoff, 2 },
        { ParamIDs::filterReso,   "Resonance",     "RESONANCE",   "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f,     3, &V::filterReso,   3 },
        { ParamIDs::filterEnable, "Filter On",     "FILTER",      "",   0.0f,   1.0f,     1.0f,   1.0f, 0.0f,     0, &V::filterEnable, 7 },
        { ParamIDs::compAmount,   "Comp Amount",   "AMOUNT",      "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f,     3, &V::compAmount,   4 },
        { ParamIDs::phatMode,     "Phat",          "PHAT MODE",   "",   0.0f,   1.0f,     1.0f,   1.0f, 0.0f,     0, &V::phatMode,     5 },
        { ParamIDs::compEnable,   "Compressor On", "COMPRESSOR",  "",   0.0f,   1.0f,     1.0f,   1.0f, 1.0f,     0, &V::compEnable,   8 },
        { ParamIDs::masterVolume, "Master",        "OUTPUT",      "dB", -24.0f, 12.0f,    0.1f,   1.0f, 0.0f,     1, &V::masterVolume, 9 },
        { ParamIDs::dryWet,       "Mix",           "MIX",         "",   0.0f,   1.0f,     0.001f, 1.0f, 1.0f,     3, &V::dryWet,       10 },
    } };
    return table;
}

const std::array<int, numParameters>& presetApplyOrder()
{
    static const auto order = []
    {
        std::array<int, numParameters> indices {};
        std::iota (indices.begin(), indices.end(), 0);
        const auto& table = parameterTable();
        std::sort (indices.begin(), indices.end(),
                   [&table] (int a, int b) { return table[(size_t) a].applyRank < table[(size_t) b].applyRank; });
        return indices;
    }();
    return order;
}

const ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& spec : parameterTable())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

ParameterValues defaultParameterValues()
{
    ParameterValues values {};
    for (const auto& spec : parameterTable())
        values.*spec.field = spec.defaultValue;
    return values;
}

juce::String ParameterSpec::formatValue (float plainValue) const
{
    return juce::String (plainValue, decimals);
}
