// The test's own connection to the virtual display, to find and message the Standalone
// program's window.
#pragma once

#include "HostTestSupport.h"
#include "DisplayConnection.h" // its X11 names after the framework's headers

#include <algorithm>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    Window windowOf (pid_t pid)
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
                XTextProperty title {};
                const auto named = XGetWMName (display, window, &title) != 0 && title.value != nullptr
                                && productName == juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems);
                if (title.value != nullptr)
                    XFree (title.value);
                if (owner == (unsigned long) pid && named && XGetWindowAttributes (display, window, &attributes)
                    && attributes.map_state == IsViewable)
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

    ::Display* display;
};
} // namespace skarnel::host
