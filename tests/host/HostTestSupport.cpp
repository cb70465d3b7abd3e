#include "HostTestSupport.h"
#include "BundlePaths.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if JUCE_LINUX
#include "DisplayConnection.h"
#endif

namespace skarnel::host
{
bool displayAvailable()
{
#if JUCE_LINUX
    if (auto* display = skarnel::test::openDisplayWhenItAnswers())
    {
        XCloseDisplay (display);
        return true;
    }
    return false;
#else
    return true;
#endif
}

// The built bundle, or the one SKARNEL_VST3_BUNDLE names (the installed one, for the
// Windows installer's check).
juce::File vst3Bundle()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("SKARNEL_VST3_BUNDLE", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (SKARNEL_VST3_BUNDLE));
}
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
    format.findAllTypesForFile (types, vst3ForJuceHosting().getFullPathName());
    // None found and several found both count as failures. ADD_FAILURE does not end the test, so
    // the caller must still check for nullptr.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << vst3ForJuceHosting().getFullPathName() << ", found " << types.size();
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
    // Waiting runs the message loop in 5 ms slices rather than sleeping, because the awaited
    // changes arrive as messages on this same thread.
    return skarnel::test::waitUntil (
        done, [] { pumpMessages (5); }, timeoutMilliseconds);
}

juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& instance, int index)
{
    // The index must be in range: JUCE's array yields nullptr outside it, and that would be
    // dereferenced here.
    return *instance.getParameters()[index];
}

void processAndPump (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> block (juce::jmax (1, instance.getTotalNumOutputChannels()), 32);
    // A new AudioBuffer's samples are uninitialised, so silence has to be written explicitly.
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
    // Adding to the offset, rather than subtracting from the size, keeps short input from wrapping
    // the unsigned value. With 12 bytes, offsets 0 to 3 are tried; with 8 or fewer, none, and the
    // default result is returned.
    for (size_t offset = 0; offset + 8 < size; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, 4) != 0)
            continue;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (size - offset));
        // The four bytes can also turn up by chance in the wrapper's data, so a match that does
        // not parse to the expected tag only moves the scan on.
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
    // This is JUCE's own base64 form, with the size written in front, so a standard decoder would
    // not read it.
    componentState.fromBase64Encoding (component->getAllSubText());
    return parseComponentState (componentState.getData(), componentState.getSize());
}

void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised)
{
    // The value is normalised, 0 to 1, while PluginState holds plain values, so the two are not
    // directly comparable. No audio block runs here; follow with processAndPump.
    auto& parameter = parameterAt (instance, index);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

// The bundle's folder for this machine's binaries and the binary's name, as the VST3
// bundle format names them.
#if JUCE_WINDOWS && defined(__x86_64__)
constexpr auto bundleArchitecture = "x86_64-win";
constexpr auto binarySuffix = ".vst3";
#elif defined(__x86_64__)
// The Windows case is tested first because __x86_64__ can be defined there too.
constexpr auto bundleArchitecture = "x86_64-linux";
constexpr auto binarySuffix = ".so";
#elif defined(__aarch64__)
constexpr auto bundleArchitecture = "aarch64-linux";
constexpr auto binarySuffix = ".so";
#else
#error "which folder of the VST3 bundle holds this architecture's binary?"
#endif

namespace
{
// The module's entry and exit points, by the names the VST3 module format gives them
// per platform: Linux passes the library handle to ModuleEntry; Windows has InitDll.
#if JUCE_WINDOWS
void* openLibrary (const juce::File& binary) { return LoadLibraryW (binary.getFullPathName().toWideCharPointer()); }
void* symbol (void* handle, const char* name) { return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name)); }
juce::String lastLoadError() { return "LoadLibraryW failed, error " + juce::String ((int) GetLastError()); }
bool enterModule (void* handle)
{
    auto initDll = reinterpret_cast<bool (*)()> (symbol (handle, "InitDll"));
    return initDll != nullptr && initDll();
}
constexpr auto exitFunctionName = "ExitDll";
#else
void* openLibrary (const juce::File& binary) { return dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL); }
void* symbol (void* handle, const char* name) { return dlsym (handle, name); }
// dlerror reports the latest failure and clears it, so it must be read straight after the failed
// dlopen.
juce::String lastLoadError() { return dlerror(); }
bool enterModule (void* handle)
{
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (symbol (handle, "ModuleEntry"));
    return moduleEntry != nullptr && moduleEntry (handle);
}
constexpr auto exitFunctionName = "ModuleExit";
#endif
} // namespace

juce::File vst3Binary()
{
    // On 64-bit x86 Linux this gives Contents/x86_64-linux/ and then the product name with .so.
    return vst3Bundle().getChildFile ("Contents").getChildFile (bundleArchitecture).getChildFile (productName + binarySuffix);
}

juce::File vst3ForJuceHosting()
{
#if JUCE_WINDOWS
    return vst3Binary();
#else
    return vst3Bundle();
#endif
}

Vst3Module::Vst3Module()
{
    const auto binary = vst3Binary();
    handle = openLibrary (binary);
    if (handle == nullptr)
    {
        loadError = lastLoadError() + " (" + binary.getFullPathName() + ")";
        return;
    }

    using FactoryFn = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<FactoryFn> (symbol (handle, "GetPluginFactory"));
    // The entry function has to succeed before the factory is asked for. If either is missing or
    // entry fails, factory stays null while loadError stays empty, so tests should check factory
    // itself.
    if (getFactory != nullptr && enterModule (handle))
        factory = getFactory();
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the module, so it is released before the exit function runs.
    // Interfaces obtained from query() hold their own reference and must be released earlier
    // still.
    if (factory != nullptr)
        factory->release();
    if (handle != nullptr)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol (handle, exitFunctionName)))
            exitFn();
}
} // namespace skarnel::host
