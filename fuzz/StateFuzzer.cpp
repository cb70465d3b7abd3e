// libFuzzer target: any byte string handed to setStateInformation must leave the plug-in
// with legal values, and a block it rejects must change nothing at all.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace
{
VorrikProcessor& processor()
{
    // Created once and never destroyed: libFuzzer ends the process with exit(), where the
    // order of static destructors would tear JUCE's shutdown list down before JUCE itself.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // the parameter tree runs a timer
    static auto* instance = new VorrikProcessor();
    juce::ignoreUnused (juce);
    return *instance;
}

void require (bool condition)
{
    if (! condition)
        std::abort(); // libFuzzer reports the input that got here
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    auto& p = processor();

    // Every attribute name a document brings is pooled by JUCE for the life of the process,
    // and the pool's own clean-up waits for a clock that only a running message loop moves.
    // Over hundreds of thousands of inputs the pool would grow without bound and slow every
    // run; a host restores state a handful of times, so clean it up here now and then.
    static int inputsSinceCleanUp = 0;
    if (++inputsSinceCleanUp == 256)
    {
        juce::StringPool::getGlobalPool().garbageCollect();
        inputsSinceCleanUp = 0;
    }

    p.loadPreset ((int) (size % 22));
    juce::MemoryBlock before;
    p.getStateInformation (before);

    p.setStateInformation (data, (int) size);

    for (auto* param : p.getParameters())
    {
        const auto v = param->getValue();
        require (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    }
    require (juce::isPositiveAndBelow (p.getCurrentProgram(), p.getNumPrograms()));

    if (VorrikProcessor::readStateDocument (data, (int) size) == nullptr)
    {
        juce::MemoryBlock after;
        p.getStateInformation (after);
        require (after == before);
    }
    return 0;
}
