#include "formats/lv2ui/PortBridge.h"
#include "formats/common/ParameterLayout.h"
#include "formats/lv2/Lv2Ports.h"

#include <cmath>

namespace skarnel::lv2
{
namespace
{
// port_event's format for a plain float control value (ui:floatProtocol).
constexpr std::uint32_t floatProtocol = 0;

// The parameter tree's type name; the mirror's tree is never saved, so any name does.
const juce::Identifier mirrorTreeType { "SkarnelLv2Interface" };
} // namespace

PortBridge::PortBridge (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, const LV2UI_Touch* touchIn)
    : write (writeIn),
      controller (controllerIn),
      touch (touchIn),
      parameters (processor, nullptr, mirrorTreeType, formats::createParameterLayout()),
      presets (makeFactoryPresets())
{
    for (const auto& row : parameterTable())
    {
        auto* parameter = parameters.getParameter (row.id);
        jassert (parameter != nullptr);
        byId[indexOf (row.index)] = parameter;
        parameter->addListener (this);
    }
}

PortBridge::~PortBridge()
{
    for (auto* parameter : byId)
        parameter->removeListener (this);
}

juce::RangedAudioParameter& PortBridge::parameterOf (ParameterId id) const
{
    return *byId[indexOf (id)];
}

juce::String PortBridge::getPresetName (int index) const
{
    return juce::isPositiveAndBelow (index, getNumPresets()) ? presets[(size_t) index].name : juce::String();
}

void PortBridge::writePort (std::uint32_t port, float value) const
{
    write (controller, port, sizeof (float), floatProtocol, &value);
}

//==============================================================================
// From the host

void PortBridge::portEvent (std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer)
{
    if (format != floatProtocol || bufferSize != sizeof (float) || buffer == nullptr)
        return;

    const auto value = *static_cast<const float*> (buffer);
    if (! std::isfinite (value))
        return;

    if (isParameterPort (port))
    {
        heardFromHost = true;
        applyHostValue (parameterAt (port), value);
    }
    else if (port == programPort)
    {
        heardFromHost = true;
        currentProgram = juce::jlimit (0, getNumPresets() - 1, juce::roundToInt (value));
    }
}

void PortBridge::applyHostValue (ParameterId id, float plainValue)
{
    // The model follows the host; what the listeners hear meanwhile is not the user's.
    const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
    auto& parameter = parameterOf (id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

//==============================================================================
// From the user

void PortBridge::parameterValueChanged (int parameterIndex, float newValue)
{
    if (applyingHostValue || ! heardFromHost)
        return;

    for (const auto& row : parameterTable())
    {
        const auto& parameter = parameterOf (row.index);
        if (parameter.getParameterIndex() == parameterIndex)
        {
            // What the parameter now holds: the normalised value mapped back and snapped.
            writePort (portOf (row.index), parameter.convertFrom0to1 (newValue));
            return;
        }
    }
}

void PortBridge::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (touch == nullptr || touch->touch == nullptr || applyingHostValue)
        return;

    for (const auto& row : parameterTable())
    {
        if (parameterOf (row.index).getParameterIndex() != parameterIndex)
            continue;

        auto& held = touching[indexOf (row.index)];
        // A grab starts only once the host has spoken; a started grab always ends.
        if (gestureIsStarting ? (heardFromHost && ! held) : held)
        {
            held = gestureIsStarting;
            touch->touch (touch->handle, portOf (row.index), gestureIsStarting);
        }
        return;
    }
}

void PortBridge::loadPreset (int index)
{
    if (! heardFromHost || ! juce::isPositiveAndBelow (index, getNumPresets()))
        return;

    // Each value goes out through the parameter's listener, in the order a preset load
    // applies them, as the plug-in's own preset load reports them to a host.
    const auto& values = presets[(size_t) index].values;
    for (const auto hostIndex : presetApplyOrder())
    {
        const auto id = static_cast<ParameterId> (hostIndex);
        auto& parameter = parameterOf (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (values[id]));
    }

    currentProgram = index;
    writePort (programPort, (float) index);
}
} // namespace skarnel::lv2
