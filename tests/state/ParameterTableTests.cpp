// The parameter table against the independent statement of what the plug-in presents.
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "ExpectedParameters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace skarnel;

TEST (ParameterTable, RowsMatchTheExpectedSetInHostOrder)
{
    ASSERT_EQ (parameterTable().size(), (size_t) skarnel::expected::numParameters);
    for (size_t i = 0; i < parameterTable().size(); ++i)
    {
        const auto& row = parameterTable()[i];
        const auto& expected = skarnel::expected::parameters[i];
        EXPECT_EQ (row.id, expected.id) << i;
        EXPECT_STREQ (row.name, expected.name) << i;
        EXPECT_EQ (row.start, expected.start) << expected.id;
        EXPECT_EQ (row.end, expected.end) << expected.id;
        EXPECT_EQ (row.interval, expected.interval) << expected.id;
        EXPECT_EQ (row.skew, expected.skew) << expected.id;
        EXPECT_EQ (row.defaultValue, expected.defaultValue) << expected.id;
        EXPECT_EQ (findParameter (row.id), &row);
        EXPECT_EQ ((size_t) indexOf (row.index), i);
    }
    EXPECT_EQ (findParameter ("nonsense"), nullptr);
}

TEST (ParameterTable, PresetsApplyInTheirColumnOrder)
{
    std::vector<std::string> expected, order;
    for (const auto index : skarnel::expected::presetApplyOrder())
        expected.push_back (skarnel::expected::parameters[index].id);
    for (const auto index : presetApplyOrder())
        order.push_back (parameterTable()[(size_t) index].id.toStdString());
    EXPECT_EQ (order, expected);
}

TEST (ParameterTable, DefaultsAndTheBankUseEveryField)
{
    const ParameterValues defaults;
    for (const auto& row : parameterTable())
    {
        EXPECT_EQ (defaults[row.index], row.defaultValue) << row.id;
        ParameterValues marked;
        marked[row.index] = -1.0f; // each row reaches its own field and no other
        for (const auto& other : parameterTable())
            EXPECT_EQ (marked[other.index], &other == &row ? -1.0f : other.defaultValue) << row.id << " " << other.id;
    }

    const auto bank = makeFactoryPresets();
    ASSERT_EQ (bank.size(), (size_t) skarnel::expected::numPresets);
    const auto& turnItTo11 = bank[19].values;
    EXPECT_EQ (bank[19].name, "Turn It To 11");
    EXPECT_EQ (turnItTo11.filterCutoff, 2132.0f);
    EXPECT_EQ (turnItTo11.masterVolume, -14.0f);
    EXPECT_TRUE (isOn (turnItTo11.phatMode));
    EXPECT_FALSE (isOn (bank[0].values.filterEnable));
}
