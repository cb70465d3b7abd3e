#include "state/ParameterTable.h"

namespace skarnel
{
namespace
{
ParameterRow rowFor (ParameterId index, const juce::String& id, const char* name, const char* caption)
{
    const auto& shape = shapeOf (index);
    const auto& kind = shape.kind;
    return { index, id, name, caption, kind.unit, kind.start, kind.end, kind.interval, kind.skew, shape.defaultValue, kind.tag };
}
} // namespace

const std::array<ParameterRow, numParameters>& parameterTable()
{
    static const std::array<ParameterRow, numParameters> table { {
#define SKARNEL_PARAMETER_ROW(id, name, caption, shape) rowFor (ParameterId::id, ParamIDs::id, name, caption),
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
