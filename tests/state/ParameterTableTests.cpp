// The parameter table against the independent statement of what the plug-in presents.
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "ExpectedParameters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE (parameterTable()[j].field, row.field) << "rows " << j << " and " << i << " share a field";
    }
    EXPECT_EQ (findParameter ("nonsense"), nullptr);
}

TEST (ParameterTable, PresetsApplyInTheirColumnOrder)
{
    // tube, mech, cutoff, reso, comp amount, phat, the three section switches, master, mix
    const std::vector<std::string> expected { "tubeAmount", "mechAmount", "filterCutoff", "filterReso", "compAmount",
                                              "phatMode", "distEnable", "filterEnable", "compEnable", "masterVolume", "dryWet" };
    std::vector<std::string> order;
    for (const auto index : presetApplyOrder())
        order.push_back (parameterTable()[(size_t) index].id.toStdString());
    EXPECT_EQ (order, expected);
}

TEST (ParameterTable, TextHasTheDigitsTheIntervalAllows)
{
    const struct { const char* id; float value; const char* text; } cases[] = {
        { "tubeAmount", 0.5f, "0.500" }, { "filterCutoff", 1234.0f, "1234" },
        { "masterVolume", -3.5f, "-3.5" }, { "phatMode", 1.0f, "1" }, { "dryWet", 0.25f, "0.250" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findParameter (c.id)->formatValue (c.value), c.text) << c.id;
}

TEST (ParameterTable, DefaultsAndTheBankUseEveryField)
{
    const auto defaults = defaultParameterValues();
    for (const auto& row : parameterTable())
        EXPECT_EQ (defaults.*row.field, row.defaultValue) << row.id;

    const auto bank = makeFactoryPresets();
    ASSERT_EQ (bank.size(), (size_t) skarnel::expected::numPresets);
    const auto& turnItTo11 = bank[19].values;
    EXPECT_EQ (bank[19].name, "Turn It To 11");
    EXPECT_EQ (turnItTo11.filterCutoff, 2132.0f);
    EXPECT_EQ (turnItTo11.masterVolume, -14.0f);
    EXPECT_TRUE (isOn (turnItTo11.phatMode));
    EXPECT_FALSE (isOn (bank[0].values.filterEnable));
}
