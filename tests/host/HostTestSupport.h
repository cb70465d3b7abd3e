#pragma once

#include "SkarnelIdentity.h"
#include "Waiting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <pluginterfaces/base/ipluginbase.h>

namespace skarnel::host
{
inline const juce::String productName { SKARNEL_PRODUCT_NAME };

// Whether an X display can be opened. Tests that open windows check this first and
// fail with one clear line instead of crashing inside the framework's window code.
bool displayAvailable();
#define SKARNEL_REQUIRE_DISPLAY()            \
    if (! skarnel::host::displayAvailable()) \
    GTEST_FAIL() << "no X display: run this test under xvfb-run (as scripts/test.sh does)"

// Built bundles, as the build placed them (paths come from CMake).
juce::File vst3Bundle();
juce::File lv2Bundle();
// The module binary inside the VST3 bundle, for this platform and processor.
juce::File vst3Binary();
// What JUCE's VST3 hosting is given to scan and load: the bundle on Linux; on Windows the
// binary inside it, since JUCE 7.0.5's hosting there opens the path it is given as the
// DLL itself (it knows the bundle layout on Linux and macOS only).
juce::File vst3ForJuceHosting();

// Loads the built VST3 bundle through JUCE's own VST3 hosting.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512);

// Runs the message loop for a while. Only for checks that something does NOT happen in a
// period, or to let work run that no check depends on; to wait for something, use
// pumpMessagesUntil.
void pumpMessages (int milliseconds = 100);

// Runs the message loop until 'done' holds or the deadline passes, and returns whether it
// held: changes the plug-in makes to its own parameters reach the host side through the
// edit controller and the message thread, as soon as that thread gets to them.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMilliseconds = skarnel::test::waitDeadlineMilliseconds);

// The host-side parameter at the plug-in's own parameter index (the host numbers them in
// the plug-in's order; the wrapper's bypass and program parameters come after).
juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& instance, int index);

// Runs one short audio block and then the messages already waiting. A VST3 host delivers
// parameter and program changes to the plug-in with the next process call; the plug-in's
// own resulting parameter changes come back later through the edit controller on the
// message thread (wait for those with pumpMessagesUntil).
void processAndPump (juce::AudioPluginInstance& instance);

// The plug-in's own plain parameter values and preset index, read from the state it hands
// the host. JUCE 7.0.5's VST3 wrapper does not report the parameter changes of a program
// change made outside its own message thread back to the host's parameter objects, so the
// saved state is where a host reliably sees them.
struct PluginState
{
    std::map<juce::String, double> values;
    int currentPreset = -1;
};
PluginState readPluginState (juce::AudioPluginInstance& instance);
// The same, from the bytes of the component's own state (IComponent::getState).
PluginState parseComponentState (const void* data, size_t size);

// Sets a host-side parameter and lets the plug-in see the change.
void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised);
// The built VST3 module opened as a host opens it (dlopen, ModuleEntry, GetPluginFactory;
// on Windows LoadLibraryW, InitDll, GetPluginFactory), for tests that talk to its
// interfaces directly rather than through JUCE's hosting.
struct Vst3Module
{
    Vst3Module();
    ~Vst3Module();

    template <typename Interface>
    Interface* query()
    {
        void* result = nullptr;
        if (factory != nullptr && factory->queryInterface (Interface::iid, &result) == Steinberg::kResultOk)
            return static_cast<Interface*> (result);
        return nullptr;
    }

    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String loadError; // why the binary did not load, when it did not
};
} // namespace skarnel::host
