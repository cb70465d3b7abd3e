#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

// What the plug-in must present, written out independently of its source: a test must
// not read its expectation from the code under test. The unit tests and the host tests
// share these two tables, and count and iterate from them, so a parameter added to the
// plug-in is either listed here (and then covered everywhere) or fails the count checks.
namespace skarnel::expected
{
struct Parameter
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    float defaultNormalised;
    // What hosts and LV2 are told the value is: "amount", "toggle" (a switch), "hz" (a
    // frequency on a logarithmic scale, in Hz) or "db" (a level in dB).
    const char* kind;
};

// Host order.
// clang-format off
inline constexpr Parameter parameters[] = {
    { "tubeAmount",   "Tube",          0,   1,     0.001f, 1,    0,     0.0f, "amount" },
    { "mechAmount",   "Mech",          0,   1,     0.001f, 1,    0,     0.0f, "amount" },
    { "distEnable",   "Distortion On", 0,   1,     1,      1,    1,     1.0f, "toggle" },
    { "filterCutoff", "Cutoff",        20,  20000, 1,      0.3f, 20000, 1.0f, "hz" },
    { "filterReso",   "Resonance",     0,   1,     0.001f, 1,    0,     0.0f, "amount" },
    { "filterEnable", "Filter On",     0,   1,     1,      1,    0,     0.0f, "toggle" },
    { "compAmount",   "Comp Amount",   0,   1,     0.001f, 1,    0,     0.0f, "amount" },
    { "phatMode",     "Phat",          0,   1,     1,      1,    0,     0.0f, "toggle" },
    { "compEnable",   "Compressor On", 0,   1,     1,      1,    1,     1.0f, "toggle" },
    { "masterVolume", "Master",        -24, 12,    0.1f,   1,    0,     24.0f / 36.0f, "db" },
    { "dryWet",       "Mix",           0,   1,     0.001f, 1,    1,     1.0f, "amount" },
};
// clang-format on
inline constexpr int numParameters = (int) std::size (parameters);

struct Preset
{
    const char* name;
    float tube, mech, cutoff, reso, comp;
    bool phat, dist, filter, compOn;
    float master, mix;
};

// Program order.
// clang-format off
inline constexpr Preset presets[] = {
    { "Annihilate",              0.34f,  0.0f,   824,   0.05f, 0.905f, true,  true,  false, true,  -6,  1 },
    { "American Crunch",         1.0f,   0.28f,  16000, 0.48f, 0.815f, true,  true,  true,  true,  -10, 1 },
    { "American HiGain",         1.0f,   1.0f,   1097,  0.73f, 0.815f, true,  true,  true,  true,  -12, 1 },
    { "British Clean",           0.075f, 0.05f,  16000, 0.0f,  0.71f,  false, true,  true,  true,  -4,  1 },
    { "British Crunch",          1.0f,   0.28f,  16000, 0.05f, 0.815f, true,  true,  true,  true,  -10, 1 },
    { "British HiGain",          1.0f,   1.0f,   16000, 1.0f,  1.0f,   true,  true,  true,  true,  -11, 1 },
    { "Bass Maker",              0.625f, 0.02f,  402,   0.13f, 0.725f, true,  true,  true,  true,  -6,  1 },
    { "Clean Rainbow",           0.0f,   0.02f,  3092,  1.0f,  0.91f,  false, false, true,  true,  -8,  1 },
    { "Tube Warmth",             0.37f,  0.0f,   16000, 0.19f, 0.0f,   false, true,  true,  false, 0,   1 },
    { "Dark Crunch",             0.0f,   0.895f, 5093,  0.17f, 0.91f,  false, true,  true,  true,  -12, 1 },
    { "Destroyer",               0.94f,  0.8f,   1579,  1.0f,  0.91f,  true,  true,  true,  true,  -12, 1 },
    { "Ultra Phat",              0.985f, 0.18f,  16000, 0.18f, 0.67f,  false, true,  false, true,  -10, 1 },
    { "Distort",                 1.0f,   1.0f,   2104,  1.0f,  0.91f,  true,  true,  true,  true,  -12, 1 },
    { "Dream",                   0.0f,   0.02f,  2583,  0.94f, 0.91f,  false, false, true,  true,  -10, 1 },
    { "More Beef",               0.2f,   0.0f,   1278,  0.0f,  0.78f,  false, true,  false, true,  -7,  1 },
    { "Santana Row",             0.58f,  0.44f,  1729,  0.94f, 0.91f,  false, true,  true,  false, -8,  1 },
    { "Fuzz Filter",             0.76f,  0.205f, 1051,  0.38f, 0.433f, true,  true,  true,  true,  0,   0.27f },
    { "Subtle Master",           0.105f, 0.0f,   16000, 0.1f,  0.1f,   false, true,  true,  true,  0,   1 },
    { "You Were Warned",         0.965f, 0.94f,  2219,  0.35f, 0.39f,  true,  true,  true,  true,  -10, 0.69f },
    { "Turn It To 11",           1.0f,   1.0f,   2132,  1.0f,  1.0f,   true,  true,  true,  true,  -14, 1 },
    { "Tavernik Kick Authority", 0.11f,  0.075f, 15000, 0.02f, 0.76f,  false, true,  true,  true,  -5,  0.92f },
    { "Tavernik Bass Forward",   0.18f,  0.035f, 10000, 0.08f, 0.62f,  true,  true,  true,  true,  -4,  0.88f },
};
// clang-format on
inline constexpr int numPresets = (int) std::size (presets);

// The bank's columns, which is the order a preset load sets them in; any other parameter
// follows, in host order.
inline constexpr const char* presetColumns[] = { "tubeAmount", "mechAmount", "filterCutoff", "filterReso", "compAmount", "phatMode",
                                                 "distEnable", "filterEnable", "compEnable", "masterVolume", "dryWet" };

inline int hostIndexOf (const char* parameterId)
{
    for (int i = 0; i < numParameters; ++i)
        if (std::strcmp (parameters[i].id, parameterId) == 0)
            return i;
    return -1;
}

// Host indices in the order a preset load sets them.
inline std::vector<int> presetApplyOrder()
{
    std::vector<int> order;
    for (const auto* id : presetColumns)
        order.push_back (hostIndexOf (id));
    for (int i = 0; i < numParameters; ++i)
        if (std::find (order.begin(), order.end(), i) == order.end())
            order.push_back (i);
    return order;
}

// The value preset 'p' gives parameter 'parameterId': its column, or the parameter's
// default for a parameter the bank's columns do not cover.
inline float presetValue (const Preset& p, const char* parameterId)
{
    // clang-format off
    const struct { const char* id; float value; } columns[] = {
        { "tubeAmount", p.tube }, { "mechAmount", p.mech }, { "filterCutoff", p.cutoff }, { "filterReso", p.reso },
        { "compAmount", p.comp }, { "phatMode", p.phat ? 1.0f : 0.0f }, { "distEnable", p.dist ? 1.0f : 0.0f },
        { "filterEnable", p.filter ? 1.0f : 0.0f }, { "compEnable", p.compOn ? 1.0f : 0.0f },
        { "masterVolume", p.master }, { "dryWet", p.mix },
    };
    // clang-format on
    for (const auto& column : columns)
        if (std::strcmp (column.id, parameterId) == 0)
            return column.value;
    for (const auto& parameter : parameters)
        if (std::strcmp (parameter.id, parameterId) == 0)
            return parameter.defaultValue;
    return -1.0e30f; // no such parameter: matches nothing
}
} // namespace skarnel::expected
