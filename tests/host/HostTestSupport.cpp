#include "HostTestSupport.h"
#include "BundlePaths.h"

namespace skarnel::host
{
juce::File vst3Bundle() { return juce::File (SKARNEL_VST3_BUNDLE); }
juce::File lv2Bundle() { return juce::File (SKARNEL_LV2_BUNDLE); }

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle().getFullPathName());
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << vst3Bundle().getFullPathName() << ", found " << types.size();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not load the bundle: " << error;
    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& instance, int index)
{
    return *instance.getParameters()[index];
}

void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised)
{
    auto& parameter = parameterAt (instance, index);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}
} // namespace skarnel::host
