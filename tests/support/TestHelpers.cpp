#include "TestHelpers.h"
#include "BusLayouts.h"

namespace skarnel::test
{
void setParam (VorrikProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float getParam (VorrikProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void setNeutral (VorrikProcessor& processor)
{
    setParam (processor, ParamIDs::distEnable, 0.0f);
    setParam (processor, ParamIDs::filterEnable, 0.0f);
    setParam (processor, ParamIDs::compEnable, 0.0f);
    setParam (processor, ParamIDs::phatMode, 0.0f);
    setParam (processor, ParamIDs::masterVolume, 0.0f);
    setParam (processor, ParamIDs::dryWet, 1.0f);
}

void setMono (VorrikProcessor& processor, bool mono)
{
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (set, set)));
}
} // namespace skarnel::test

namespace juce
{
// JUCE's own one-message dispatch for Linux; public headers only offer it behind modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace skarnel::test
{
void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    return waitUntil (
        done, [] { runMessageLoopFor (1); }, timeoutMilliseconds);
}

} // namespace skarnel::test
