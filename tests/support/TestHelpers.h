#pragma once

#include "RealtimeWatch.h"
#include "Signals.h"
#include "Waiting.h"
#include "formats/vst3/PluginProcessor.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace skarnel::test
{
// Sets a parameter by its plain value through the host-notifying path.
void setParam (VorrikProcessor& processor, const juce::String& id, float plainValue);
float getParam (VorrikProcessor& processor, const juce::String& id);

// Every section off, mix fully wet, master 0 dB: the chain passes its input exactly
// once the section fades have settled.
void setNeutral (VorrikProcessor& processor);

// Switches the processor's buses to mono (true) or stereo (false).
void setMono (VorrikProcessor& processor, bool mono);

// Runs the message loop on this (the message) thread for a while: timers fire, async
// updates and posted messages are delivered. Only for checks that something does NOT
// happen within a period; to wait for something, use runMessageLoopUntil.
void runMessageLoopFor (int milliseconds);

// Runs the message loop until 'done' holds or the deadline passes; returns whether it held.
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds = waitDeadlineMilliseconds);

} // namespace skarnel::test
