#include "HostTestSupport.h"
#include "BundlePaths.h"

#include <dlfcn.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
#endif

namespace skarnel::host
{
bool displayAvailable()
{
#if JUCE_LINUX
    if (auto* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
        return true;
    }
    return false;
#else
    return true;
#endif
}

juce::File vst3Bundle() { return juce::File (SKARNEL_VST3_BUNDLE); }
#ifdef SKARNEL_LV2_BUNDLE
juce::File lv2Bundle()
{
    return juce::File (SKARNEL_LV2_BUNDLE);
}
#endif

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

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    return skarnel::test::waitUntil (
        done, [] { pumpMessages (5); }, timeoutMilliseconds);
}

juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& instance, int index)
{
    return *instance.getParameters()[index];
}

void processAndPump (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> block (juce::jmax (1, instance.getTotalNumOutputChannels()), 32);
    block.clear();
    juce::MidiBuffer midi;
    instance.processBlock (block, midi);
    pumpMessages (10);
}

PluginState parseComponentState (const void* data, size_t size)
{
    // The plug-in's block starts with its magic number; the wrapper adds its own bytes around it.
    PluginState result;
    const juce::uint8 magic[] = { 0x56, 0x43, 0x32, 0x21 };
    const auto* bytes = static_cast<const juce::uint8*> (data);
    for (size_t offset = 0; offset + 8 < size; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, 4) != 0)
            continue;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (size - offset));
        if (xml == nullptr || ! xml->hasTagName ("VorrikState"))
            continue;
        result.currentPreset = xml->getIntAttribute ("currentPreset", -1);
        for (auto* param : xml->getChildIterator())
            result.values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
        break;
    }
    return result;
}

PluginState readPluginState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    // JUCE's host keeps the component state as base64 text inside its own XML document.
    const auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = document != nullptr ? document->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (component->getAllSubText());
    return parseComponentState (componentState.getData(), componentState.getSize());
}

void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised)
{
    auto& parameter = parameterAt (instance, index);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

// The bundle's folder for this machine's binaries, named as the VST3 bundle format names it.
#if defined(__x86_64__)
constexpr auto bundleArchitecture = "x86_64-linux";
#elif defined(__aarch64__)
constexpr auto bundleArchitecture = "aarch64-linux";
#else
#error "which folder of the VST3 bundle holds this architecture's binary?"
#endif

Vst3Module::Vst3Module()
{
    const auto binary = vst3Bundle().getChildFile ("Contents").getChildFile (bundleArchitecture).getChildFile (productName + ".so");
    handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;

    using EntryFn = bool (*) (void*);
    using FactoryFn = Steinberg::IPluginFactory* (*) ();
    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
    if (entry != nullptr && getFactory != nullptr && entry (handle))
        factory = getFactory();
}

Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();
    if (handle != nullptr)
        if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exitFn();
}
} // namespace skarnel::host
