#include "state/ParameterTable.h"

#include <algorithm>
#include <cmath>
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

const std::array<ParameterRow, numParameters>& parameterTable()
{
    using V = ParameterValues;
    // Switches are plain 0..1 parameters with interval 1. The cutoff's skew spreads the
    // knob evenly over octaves rather than hertz.
    static const std::array<ParameterRow, numParameters> table { {
        //  id                      name             caption        unit  start   end       interval skew  default  field
        { ParamIDs::tubeAmount,   "Tube",          "TUBE",        "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f, &V::tubeAmount },
        { ParamIDs::mechAmount,   "Mech",          "MECH",        "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f, &V::mechAmount },
        { ParamIDs::distEnable,   "Distortion On", "DISTORTION",  "",   0.0f,   1.0f,     1.0f,   1.0f, 1.0f, &V::distEnable },
        { ParamIDs::filterCutoff, "Cutoff",        "CUTOFF",      "Hz", 20.0f,  20000.0f, 1.0f,   0.3f, 20000.0f, &V::filterCutoff },
        { ParamIDs::filterReso,   "Resonance",     "RESONANCE",   "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f, &V::filterReso },
        { ParamIDs::filterEnable, "Filter On",     "FILTER",      "",   0.0f,   1.0f,     1.0f,   1.0f, 0.0f, &V::filterEnable },
        { ParamIDs::compAmount,   "Comp Amount",   "AMOUNT",      "",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f, &V::compAmount },
        { ParamIDs::phatMode,     "Phat",          "PHAT MODE",   "",   0.0f,   1.0f,     1.0f,   1.0f, 0.0f, &V::phatMode },
        { ParamIDs::compEnable,   "Compressor On", "COMPRESSOR",  "",   0.0f,   1.0f,     1.0f,   1.0f, 1.0f, &V::compEnable },
        { ParamIDs::masterVolume, "Master",        "OUTPUT",      "dB", -24.0f, 12.0f,    0.1f,   1.0f, 0.0f, &V::masterVolume },
        { ParamIDs::dryWet,       "Mix",           "MIX",         "",   0.0f,   1.0f,     0.001f, 1.0f, 1.0f, &V::dryWet },
    } };
    return table;
}

const std::array<int, numParameters>& presetApplyOrder()
{
    static const auto order = []
    {
        std::array<int, numParameters> indices {};
        std::iota (indices.begin(), indices.end(), 0);
        // A field's place in ParameterValues is its byte offset.
        const ParameterValues probe {};
        const auto placeOf = [&probe] (int index)
        {
            const auto* field = &(probe.*parameterTable()[(size_t) index].field);
            return reinterpret_cast<const char*> (field) - reinterpret_cast<const char*> (&probe);
        };
        std::sort (indices.begin(), indices.end(), [&placeOf] (int a, int b) { return placeOf (a) < placeOf (b); });
        return indices;
    }();
    return order;
}

const ParameterRow* findParameter (const juce::String& id)
{
    for (const auto& row : parameterTable())
        if (row.id == id)
            return &row;
    return nullptr;
}

ParameterValues defaultParameterValues()
{
    ParameterValues values {};
    for (const auto& row : parameterTable())
        values.*row.field = row.defaultValue;
    return values;
}

int ParameterRow::decimals() const
{
    // As many digits as the interval has, the way the framework shows a parameter's value.
    int places = 7;
    auto steps = std::abs (juce::roundToInt (interval * std::pow (10.0, places)));
    while (steps % 10 == 0 && places > 0)
    {
        --places;
        steps /= 10;
    }
    return places;
}

juce::String ParameterRow::formatValue (float plainValue) const
{
    return juce::String (plainValue, decimals());
}
