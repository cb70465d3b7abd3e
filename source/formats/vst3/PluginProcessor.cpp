#include "formats/vst3/PluginProcessor.h"
#include "formats/common/ParameterLayout.h"
#include "gui/PluginEditor.h"
#include "formats/common/ParameterMapping.h"
#include "state/StateCodec.h"

namespace skarnel
{
juce::AudioProcessorValueTreeState::ParameterLayout VorrikProcessor::createParameterLayout()
{
    return formats::createParameterLayout();
}

VorrikProcessor::VorrikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, statecodec::stateType, createParameterLayout()),
      presets (makeFactoryPresets())
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable()[i];
        liveValues[i] = apvts.getRawParameterValue (row.id);
        const auto* parameter = apvts.getParameter (row.id);
        hostDefaults[row.index] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    loadPreset (0);
}

const juce::String VorrikProcessor::getName() const
{
    return JucePlugin_Name;
}

bool VorrikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}

juce::AudioProcessorEditor* VorrikProcessor::createEditor()
{
    return new gui::VorrikEditor (apvts, *this);
}

//==============================================================================
// Factory presets as host programs

int VorrikProcessor::getNumPrograms()
{
    return getNumPresets();
}

int VorrikProcessor::getCurrentProgram()
{
    return getCurrentPreset();
}

void VorrikProcessor::setCurrentProgram (int index)
{
    loadPreset (index);
}

const juce::String VorrikProcessor::getProgramName (int index)
{
    return getPresetName (index);
}

void VorrikProcessor::changeProgramName (int, const juce::String&)
{
    // Factory preset names are fixed.
}

juce::String VorrikProcessor::getPresetName (int index) const
{
    return juce::isPositiveAndBelow (index, getNumPresets()) ? presets[(size_t) index].name : juce::String();
}

void VorrikProcessor::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPresets()))
        return;

    currentPreset.store (index);
    const auto& values = presets[(size_t) index].values;

    // Hosts see the changes arrive in this order.
    for (const auto hostIndex : presetApplyOrder())
    {
        const auto& row = parameterTable()[(size_t) hostIndex];
        auto* parameter = apvts.getParameter (row.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[row.index]));
    }
}

//==============================================================================
// Saved state

void VorrikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    statecodec::encode (apvts.copyState(), currentPreset.load(), hostDefaults, destData);
}

void VorrikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto decoded = statecodec::decode (data, sizeInBytes, readParameters(), getNumPresets());
    if (! decoded)
        return;

    currentPreset.store (decoded->currentPreset);
    apvts.replaceState (decoded->parameterTree);
}

//==============================================================================
// Processing

ParameterValues VorrikProcessor::readParameters() const noexcept
{
    // liveValues is in host order, which is ParameterId order.
    ParameterValues values;
    for (size_t i = 0; i < numParameters; ++i)
        values[static_cast<ParameterId> (i)] = liveValues[i]->load();
    return values;
}

void VorrikProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto channels = getTotalNumOutputChannels() >= 2 ? 2 : 1;
    chain.prepare (sampleRate, samplesPerBlock, channels, formats::toChainSettings (readParameters()));
}

void VorrikProcessor::releaseResources()
{
    chain.release();
}

void VorrikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void VorrikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void VorrikProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    chain.process (buffer, formats::toChainSettings (readParameters()), bypassed);
}

} // namespace skarnel

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new skarnel::VorrikProcessor();
}
