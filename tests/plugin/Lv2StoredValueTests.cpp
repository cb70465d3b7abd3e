// The LV2 shell plays a port value as the VST3 shell's parameter objects would store it.
// Compared here with those objects themselves, for every parameter, over values on and off
// the grid and outside the range.
#include "formats/common/StoredValue.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstring>

using namespace skarnel;

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (Lv2StoredValue, EqualsWhatTheParameterObjectsStore)
{
    VorrikProcessor processor;
    int compared = 0;
    for (const auto& row : parameterTable())
    {
        auto* parameter = processor.apvts.getParameter (row.id);
        const auto* stored = processor.apvts.getRawParameterValue (row.id);
        const formats::StoredValue storedValue (row);

        // A sweep from half a range below to half a range above, in steps that fall on and
        // between the grid, then the edges and values far outside.
        const auto span = row.end - row.start;
        std::vector<float> values;
        constexpr int steps = 4001;
        for (int i = 0; i < steps; ++i)
            values.push_back (row.start - 0.5f * span + 2.0f * span * (float) i / (float) (steps - 1));
        for (const auto v : { row.start, row.end, row.defaultValue, row.start + row.interval * 0.5f, row.end - row.interval * 0.49f,
                              std::nextafter (row.start, -1.0e9f), std::nextafter (row.end, 1.0e9f), -1.0e6f, 1.0e6f, 0.0f, -0.0f })
            values.push_back (v);

        for (const auto v : values)
        {
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
            const auto expected = stored->load();
            const auto actual = storedValue (v);
            ASSERT_TRUE (sameBits (actual, expected)) << row.id << " set to " << v << ": " << actual << " vs " << expected;
            ++compared;
        }
    }
    EXPECT_GT (compared, 11 * 4000);
}

TEST (Lv2StoredValue, MovesOffGridValuesOntoTheGrid)
{
    // A test of the test's premise: the conversion is not the identity.
    EXPECT_EQ (formats::StoredValue (rowOf (ParameterId::filterCutoff)) (1000.4f), 1000.0f);
    EXPECT_EQ (formats::StoredValue (rowOf (ParameterId::masterVolume)) (40.0f), 12.0f);
    EXPECT_EQ (formats::StoredValue (rowOf (ParameterId::distEnable)) (0.7f), 1.0f);
}
