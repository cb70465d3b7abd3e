// The test's own connection to the virtual display, to find and message the Standalone
// program's windows and to use them as a user does (pointer and keyboard).
#pragma once

#include "HostTestSupport.h"
#include "DisplayConnection.h" // its X11 names after the framework's headers

#include <algorithm>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace skarnel::host
{
struct TestDisplay
{
    TestDisplay() : display (skarnel::test::openDisplayWhenItAnswers()) {}
    ~TestDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The program's main window: a viewable window of process 'pid' titled with the
    // product's name (a program may own other windows too: menus, dialogs, tooltips), or 0.
    Window windowOf (pid_t pid) { return windowOf (pid, productName); }

    // A viewable window of process 'pid' with the title given, or 0.
    Window windowOf (pid_t pid, const juce::String& title)
    {
        return firstWindow (pid, [&] (Window window, const XWindowAttributes&) { return titleOf (window) == title; });
    }

    // A pop-up menu of process 'pid' open now (a window the window manager is told to
    // leave alone, as the framework makes its menus), or 0.
    Window popupOf (pid_t pid)
    {
        return firstWindow (pid, [] (Window, const XWindowAttributes& attributes) { return attributes.override_redirect != False; });
    }

    // Where a window is on the screen now, and its size (all zero if it is not there).
    struct Geometry
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Geometry geometryOf (Window window)
    {
        Geometry geometry;
        XWindowAttributes attributes {};
        Window child = 0;
        if (window != 0 && XGetWindowAttributes (display, window, &attributes)
            && XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &geometry.x, &geometry.y, &child))
        {
            geometry.width = attributes.width;
            geometry.height = attributes.height;
        }
        return geometry;
    }

    // The user's pointer and keyboard, through XTest: what arrives is what a real mouse
    // and keyboard would send.
    bool canFakeInput()
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != False;
    }
    void movePointer (int x, int y)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
        XFlush (display);
    }
    void click (int x, int y)
    {
        movePointer (x, y);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }
    void pressKey (KeySym key)
    {
        const auto code = XKeysymToKeycode (display, key);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

    // Whether the window lists WM_DELETE_WINDOW among its protocols (looked up without
    // creating the atom: if no client created it, no window can have advertised it).
    bool advertisesClose (Window window)
    {
        const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", True);
        Atom* protocols = nullptr;
        int count = 0;
        bool found = false;
        if (deleteWindow != None && XGetWMProtocols (display, window, &protocols, &count))
        {
            found = std::find (protocols, protocols + count, deleteWindow) != protocols + count;
            XFree (protocols);
        }
        return found;
    }

    // What a window manager sends when the user closes a window.
    void requestClose (Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    // Where a colour shows in a window now: how many of its pixels have it, and the
    // highest row one of them is on (-1 if none), of the window's 'height' rows.
    struct ColourFound
    {
        int count = 0, topRow = -1, height = 0;
    };
    ColourFound findColour (Window window, unsigned long rgb)
    {
        ColourFound found;
        XWindowAttributes attributes {};
        if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable)
            return found;
        XImage* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return found;
        found.height = attributes.height;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                if ((XGetPixel (image, x, y) & 0xffffffUL) == rgb)
                {
                    found.topRow = found.count == 0 ? y : found.topRow;
                    ++found.count;
                }
        XDestroyImage (image);
        return found;
    }

    // The pixels of a window's rectangle, as the display shows them now (empty if it is
    // not there).
    std::vector<unsigned long> pixelsOf (Window window, int x, int y, int width, int height)
    {
        std::vector<unsigned long> pixels;
        XWindowAttributes attributes {};
        if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable || x < 0 || y < 0
            || x + width > attributes.width || y + height > attributes.height)
            return pixels;
        if (auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back (XGetPixel (image, column, row) & 0xffffffUL);
            XDestroyImage (image);
        }
        return pixels;
    }

    ::Display* display;

private:
    juce::String titleOf (Window window)
    {
        XTextProperty title {};
        juce::String text;
        if (XGetWMName (display, window, &title) != 0 && title.value != nullptr)
            text = juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems);
        if (title.value != nullptr)
            XFree (title.value);
        return text;
    }

    // The first viewable window of process 'pid' (by the _NET_WM_PID the framework sets on
    // every window it makes) that 'wanted' accepts, or 0.
    template <typename Wanted>
    Window firstWindow (pid_t pid, Wanted wanted)
    {
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        std::vector<Window> pending { DefaultRootWindow (display) };
        while (! pending.empty())
        {
            const auto window = pending.back();
            pending.pop_back();
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
                && data != nullptr)
            {
                const auto owner = *reinterpret_cast<unsigned long*> (data);
                XFree (data);
                XWindowAttributes attributes {};
                if (owner == (unsigned long) pid && XGetWindowAttributes (display, window, &attributes) && attributes.map_state == IsViewable
                    && wanted (window, attributes))
                    return window;
            }
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int numChildren = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &numChildren))
            {
                pending.insert (pending.end(), children, children + numChildren);
                if (children != nullptr)
                    XFree (children);
            }
        }
        return 0;
    }
};
} // namespace skarnel::host
