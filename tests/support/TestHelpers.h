#pragma once

#include "Signals.h"
#include "plugin/PluginProcessor.h"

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
// updates and posted messages are delivered.
void runMessageLoopFor (int milliseconds);

// Counts what the current thread does while an instance is alive: heap allocations and
// mutex locks (both intercepted below the C++ runtime, so JUCE's own malloc-based
// buffers are seen too), and, on a thread started by runWithSyscallTrap, system calls.
// Only the thread that created the counter is watched.
class RealtimeWatch
{
public:
    RealtimeWatch();
    ~RealtimeWatch();
    int allocations() const;
    int locks() const;
    int syscalls() const;
    int firstSyscall() const; // the number of the first one seen, or -1

    // False where the interception cannot work (sanitizer builds replace malloc themselves).
    static bool available();
};

// Runs 'work' on a new thread on which every system call (other than the few a thread
// needs to end) traps instead of running: a trapped call fails with ENOSYS and, inside a
// RealtimeWatch, is counted. Returns false where the kernel refuses such a filter.
bool runWithSyscallTrap (const std::function<void()>& work);
} // namespace skarnel::test
