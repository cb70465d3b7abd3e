#include "PlainLineEnds.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include "DisplayConnection.h"
#endif

// The processor's parameter tree runs a timer, so every test runs with JUCE's message
// manager in place; the main thread is the message thread. On Linux the program holds a
// connection to the display from the start, so the framework's own connection, made when
// an editor first opens, never meets a resetting X server.
int main (int argc, char** argv)
{
    skarnel::test::printPlainLineEnds();
    ::testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    const skarnel::test::HeldDisplay display;
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
