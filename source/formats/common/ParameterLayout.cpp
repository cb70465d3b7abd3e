#include "formats/common/ParameterLayout.h"
#include "state/ParameterTable.h"

namespace skarnel::formats
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : parameterTable())
    {
        // Switches are float parameters too: hosts and saved projects know them that way.
        constexpr bool symmetricSkew = false;
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { row.id, 1 },
            row.name,
            juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew, symmetricSkew),
            row.defaultValue));
    }
    return layout;
}
} // namespace skarnel::formats
