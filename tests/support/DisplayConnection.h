// Connections to the virtual X display the GUI and hosting tests run on (Linux only).
#pragma once

#include "Waiting.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after the test framework, whose names its macros would spoil

#include <chrono>
#include <cstdlib>
#include <thread>

namespace skarnel::test
{
// Opens the X display that DISPLAY names, trying again until it answers or the tests' wait
// deadline passes. A virtual X server started without -noreset (as a plain `xvfb-run -a`
// starts it) resets whenever its last client leaves and refuses connections while it does:
// a test that connected at that moment would fail at random. Null where DISPLAY is unset,
// or where no display answered in time.
inline Display* openDisplayWhenItAnswers()
{
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    Display* display = nullptr;
    waitUntil ([&display] { return (display = XOpenDisplay (nullptr)) != nullptr; },
               [] { std::this_thread::sleep_for (std::chrono::milliseconds (10)); });
    return display;
}

// A connection a test program holds for its whole run. While it is open the server cannot
// reset, so the program's other connections (the framework's, a loaded plug-in's, a
// program it starts) never meet a reset either. Made after the test framework has read the
// command line: a run that only lists the tests (as the build does) needs no display.
class HeldDisplay
{
public:
    HeldDisplay() : display (GTEST_FLAG_GET (list_tests) ? nullptr : openDisplayWhenItAnswers()) {}
    ~HeldDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    HeldDisplay (const HeldDisplay&) = delete;
    HeldDisplay& operator= (const HeldDisplay&) = delete;

private:
    Display* display;
};
} // namespace skarnel::test
