#include "PlainLineEnds.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor's parameter tree runs a timer, so every test runs with JUCE's message
// manager in place; the main thread is the message thread.
int main (int argc, char** argv)
{
    skarnel::test::printPlainLineEnds();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
