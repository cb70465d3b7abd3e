#include "state/ParameterTable.h"

namespace skarnel
{
const std::array<ParameterRow, numParameters>& parameterTable()
{
    static const std::array<ParameterRow, numParameters> table { {
#define SKARNEL_PARAMETER_ROW(id, name, caption, unit, start, end, interval, skew, defaultValue) \
    { ParameterId::id, ParamIDs::id, name, caption, unit, start, end, interval, skew, defaultValue },
        SKARNEL_PARAMETERS (SKARNEL_PARAMETER_ROW)
#undef SKARNEL_PARAMETER_ROW
    } };
    return table;
}

const ParameterRow* findParameter (const juce::String& id)
{
    for (const auto& row : parameterTable())
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace skarnel
