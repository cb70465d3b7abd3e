#pragma once

#include "PlainLineEnds.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include "DisplayConnection.h"
#endif

namespace skarnel::test
{
// main() of the test programs that run with JUCE's message manager in place, the main
// thread as the message thread (the processor's parameter tree runs a timer). On Linux the
// program holds a connection to the display for the whole run, so that the framework's own
// connection (made when an editor first opens), a loaded plug-in's and a started
// program's never meet a resetting X server.
inline int runTestsOnTheMessageThread (int argc, char** argv)
{
    printPlainLineEnds();
    ::testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    const HeldDisplay display;
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
} // namespace skarnel::test
