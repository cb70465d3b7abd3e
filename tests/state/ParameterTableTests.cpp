// The parameter table against the independent statement of what the plug-in presents.
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "ExpectedParameters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace skarnel;

namespace
{
// The tests' table names kinds in words, so that it does not take them from the code.
const char* kindName (ParameterKind::Tag tag)
{
    switch (tag)
    {
        case ParameterKind::Tag::amount:
            return "amount";
        case ParameterKind::Tag::toggle:
            return "toggle";
        case ParameterKind::Tag::hz:
            return "hz";
        case ParameterKind::Tag::db:
            return "db";
    }
    return "?";
}
} // namespace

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
        EXPECT_STREQ (kindName (row.kind), expected.kind) << expected.id;
        EXPECT_EQ (findParameter (row.id), &row);
        EXPECT_EQ ((size_t) indexOf (row.index), i);
    }
    EXPECT_EQ (findParameter ("nonsense"), nullptr);
}

// The expected table above pins every row's numbers; this pins what each kind a row can
// name stands for, unit included, with bounds unlike the rows' so a kind that mixed up
// its arguments would show.
TEST (ParameterTable, EachKindGivesTheRangeStepSkewAndUnitItNames)
{
    using namespace parameterKinds;
    using Tag = ParameterKind::Tag;
    // clang-format off
    const struct { const char* kind; ParameterShape shape; float start, end, interval, skew; const char* unit; float defaultValue; Tag tag; } cases[] = {
        { "amount",       amount().withDefault (0.25f),             0,   1,     0.001f, 1,    "",   0.25f, Tag::amount },
        { "toggle (on)",  toggle (on),                              0,   1,     1,      1,    "",   1,     Tag::toggle },
        { "toggle (off)", toggle (off),                             0,   1,     1,      1,    "",   0,     Tag::toggle },
        { "hz",           hz (30, 15000, 0.4f).withDefault (440),   30,  15000, 1,      0.4f, "Hz", 440,   Tag::hz },
        { "db",           db (-60, 6, 0.5f).withDefault (-3),       -60, 6,     0.5f,   1,    "dB", -3,    Tag::db },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        const auto& kind = c.shape.kind;
        EXPECT_EQ (kind.start, c.start) << c.kind;
        EXPECT_EQ (kind.end, c.end) << c.kind;
        EXPECT_EQ (kind.interval, c.interval) << c.kind;
        EXPECT_EQ (kind.skew, c.skew) << c.kind;
        EXPECT_STREQ (kind.unit, c.unit) << c.kind;
        EXPECT_EQ (c.shape.defaultValue, c.defaultValue) << c.kind;
        EXPECT_EQ (kind.tag, c.tag) << c.kind;
    }
}

// A row carries its kind's tag, which is what makes it a switch for the editor, the
// renderer's listing and the LV2 Turtle.
TEST (ParameterTable, EachRowCarriesItsKind)
{
    using Tag = ParameterKind::Tag;
    // clang-format off
    const struct { ParameterId id; Tag tag; bool isSwitch; } cases[] = {
        { ParameterId::tubeAmount,   Tag::amount, false },
        { ParameterId::distEnable,   Tag::toggle, true },
        { ParameterId::filterCutoff, Tag::hz,     false },
        { ParameterId::phatMode,     Tag::toggle, true },
        { ParameterId::masterVolume, Tag::db,     false },
        { ParameterId::dryWet,       Tag::amount, false },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        const auto& row = rowOf (c.id);
        EXPECT_EQ (row.kind, c.tag) << row.name;
        EXPECT_EQ (row.isSwitch(), c.isSwitch) << row.name;
        EXPECT_EQ (isSwitch (c.id), c.isSwitch) << row.name;
    }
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
