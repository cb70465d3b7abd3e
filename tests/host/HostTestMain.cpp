#include "PlainLineEnds.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include "DisplayConnection.h"
#include <X11/Xlib.h>
#endif

namespace
{
#if JUCE_LINUX
// Like JUCE's GUI applications: an X error must not end the test process.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
#endif
} // namespace

int main (int argc, char** argv)
{
    skarnel::test::printPlainLineEnds();
#if JUCE_LINUX
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
#endif
    ::testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    // Held for the whole run, so that the display cannot reset under the connections of
    // the plug-ins loaded here and of the programs started here.
    const skarnel::test::HeldDisplay display;
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
