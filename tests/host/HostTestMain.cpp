#include "MessageThreadMain.h"

#if JUCE_LINUX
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
#if JUCE_LINUX
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
#endif
    return skarnel::test::runTestsOnTheMessageThread (argc, argv);
}
