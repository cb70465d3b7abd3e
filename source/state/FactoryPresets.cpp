#include "state/FactoryPresets.h"

#include <numeric>

namespace skarnel
{
namespace
{
constexpr float on = 1.0f, off = 0.0f;

// A row of the bank: a name and one value per preset column. A row with a value missing
// or to spare does not build.
struct PresetRow
{
    template <typename... Values>
    constexpr PresetRow (const char* presetName, Values... columnValues)
        : name (presetName), values { static_cast<float> (columnValues)... }
    {
        static_assert (sizeof...(Values) == numPresetColumns, "a preset row needs one value per preset column");
    }

    const char* name;
    std::array<float, numPresetColumns> values;
};

// Columns: tube, mech, cutoff, reso, comp amount, phat, dist on, filter on, comp on,
// master dB, mix.
// clang-format off
const PresetRow bank[] = {
    { "Annihilate",              0.34f,  0.0f,   824.0f,   0.05f, 0.905f, on,  on,  off, on,  -6.0f,  1.0f  },
    { "American Crunch",         1.0f,   0.28f,  16000.0f, 0.48f, 0.815f, on,  on,  on,  on,  -10.0f, 1.0f  },
    { "American HiGain",         1.0f,   1.0f,   1097.0f,  0.73f, 0.815f, on,  on,  on,  on,  -12.0f, 1.0f  },
    { "British Clean",           0.075f, 0.05f,  16000.0f, 0.0f,  0.71f,  off, on,  on,  on,  -4.0f,  1.0f  },
    { "British Crunch",          1.0f,   0.28f,  16000.0f, 0.05f, 0.815f, on,  on,  on,  on,  -10.0f, 1.0f  },
    { "British HiGain",          1.0f,   1.0f,   16000.0f, 1.0f,  1.0f,   on,  on,  on,  on,  -11.0f, 1.0f  },
    { "Bass Maker",              0.625f, 0.02f,  402.0f,   0.13f, 0.725f, on,  on,  on,  on,  -6.0f,  1.0f  },
    { "Clean Rainbow",           0.0f,   0.02f,  3092.0f,  1.0f,  0.91f,  off, off, on,  on,  -8.0f,  1.0f  },
    { "Tube Warmth",             0.37f,  0.0f,   16000.0f, 0.19f, 0.0f,   off, on,  on,  off, 0.0f,   1.0f  },
    { "Dark Crunch",             0.0f,   0.895f, 5093.0f,  0.17f, 0.91f,  off, on,  on,  on,  -12.0f, 1.0f  },
    { "Destroyer",               0.94f,  0.8f,   1579.0f,  1.0f,  0.91f,  on,  on,  on,  on,  -12.0f, 1.0f  },
    { "Ultra Phat",              0.985f, 0.18f,  16000.0f, 0.18f, 0.67f,  off, on,  off, on,  -10.0f, 1.0f  },
    { "Distort",                 1.0f,   1.0f,   2104.0f,  1.0f,  0.91f,  on,  on,  on,  on,  -12.0f, 1.0f  },
    { "Dream",                   0.0f,   0.02f,  2583.0f,  0.94f, 0.91f,  off, off, on,  on,  -10.0f, 1.0f  },
    { "More Beef",               0.2f,   0.0f,   1278.0f,  0.0f,  0.78f,  off, on,  off, on,  -7.0f,  1.0f  },
    { "Santana Row",             0.58f,  0.44f,  1729.0f,  0.94f, 0.91f,  off, on,  on,  off, -8.0f,  1.0f  },
    { "Fuzz Filter",             0.76f,  0.205f, 1051.0f,  0.38f, 0.433f, on,  on,  on,  on,  0.0f,   0.27f },
    { "Subtle Master",           0.105f, 0.0f,   16000.0f, 0.1f,  0.1f,   off, on,  on,  on,  0.0f,   1.0f  },
    { "You Were Warned",         0.965f, 0.94f,  2219.0f,  0.35f, 0.39f,  on,  on,  on,  on,  -10.0f, 0.69f },
    { "Turn It To 11",           1.0f,   1.0f,   2132.0f,  1.0f,  1.0f,   on,  on,  on,  on,  -14.0f, 1.0f  },
    { "Tavernik Kick Authority", 0.11f,  0.075f, 15000.0f, 0.02f, 0.76f,  off, on,  on,  on,  -5.0f,  0.92f },
    { "Tavernik Bass Forward",   0.18f,  0.035f, 10000.0f, 0.08f, 0.62f,  on,  on,  on,  on,  -4.0f,  0.88f },
};
// clang-format on
} // namespace

std::vector<VorrikPreset> makeFactoryPresets()
{
    std::vector<VorrikPreset> presets;
    presets.reserve (std::size (bank));
    for (const auto& row : bank)
    {
        VorrikPreset preset { row.name, {} };
        for (std::size_t column = 0; column < numPresetColumns; ++column)
            preset.values[presetColumns[column]] = row.values[column];
        presets.push_back (preset);
    }
    return presets;
}

const std::array<int, numParameters>& presetApplyOrder()
{
    static const auto order = [] {
        std::array<int, numParameters> indices {};
        auto next = indices.begin();
        std::array<bool, numParameters> listed {};
        for (const auto id : presetColumns)
        {
            *next++ = (int) indexOf (id);
            listed[indexOf (id)] = true;
        }
        for (std::size_t i = 0; i < numParameters; ++i)
            if (! listed[i])
                *next++ = (int) i;
        return indices;
    }();
    return order;
}
} // namespace skarnel
