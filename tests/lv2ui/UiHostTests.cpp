// The LV2 interface binary as a host sees it: loaded with dlopen, given an X11 parent
// window and a write function, fed port values, driven by idle calls, and used through
// real pointer input on the virtual display (XTest). What the user does must arrive as
// port writes; what the host sends must show in the window.
#include "ExpectedParameters.h"
#include "HostCall.h"

#include <SkarnelIdentity.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "DisplayConnection.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = SKARNEL_LV2_URI;
constexpr const char* uiUri = SKARNEL_LV2_URI ":UI";
constexpr std::uint32_t firstParameterPort = 9;
constexpr std::uint32_t programPort = firstParameterPort + (std::uint32_t) skarnel::expected::numParameters;

std::uint32_t portOf (const char* id)
{
    return firstParameterPort + (std::uint32_t) skarnel::expected::hostIndexOf (id);
}

using skarnel::test::HostCall;

// X errors on any connection of the process (the interface's own included), recorded
// instead of ending the program as Xlib's default handler would.
int xErrors = 0;
int recordXError (Display*, XErrorEvent* e)
{
    ++xErrors;
    ADD_FAILURE() << "X error " << (int) e->error_code << " on request " << (int) e->request_code;
    return 0;
}

// A host: a top-level window to embed into, the features a host like Ardour offers,
// and a record of everything the interface asked of it.
struct UiHost
{
    Display* display = skarnel::test::openDisplayWhenItAnswers();
    Window parent = 0;

    std::vector<HostCall> calls;
    std::vector<std::pair<int, int>> resizes;
    std::map<std::string, LV2_URID> uris;

    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                          auto& known = static_cast<UiHost*> (h)->uris;
                          return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
                      } };
    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                           static_cast<UiHost*> (h)->calls.push_back ({ grabbed ? HostCall::grab : HostCall::release, port, 0.0f });
                       } };
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int w, int height) {
                             static_cast<UiHost*> (h)->resizes.emplace_back (w, height);
                             return 0;
                         } };

    static void writeFunction (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& host = *static_cast<UiHost*> (controller);
        EXPECT_EQ (size, sizeof (float));
        EXPECT_EQ (protocol, 0u);
        host.calls.push_back ({ HostCall::write, port, *static_cast<const float*> (buffer) });
    }

    UiHost()
    {
        if (display == nullptr)
            return;
        XSetErrorHandler (recordXError);
        // Any desktop's window manager has made this atom; the framework reads windows'
        // WM_STATE without checking that it exists, which a bare virtual display refuses.
        XInternAtom (display, "WM_STATE", False);
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 900, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    ~UiHost()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, parent);
        XCloseDisplay (display);
    }

    // Windows directly inside 'window'.
    std::vector<Window> childrenOf (Window window) const
    {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree (display, window, &root, &up, &children, &count) && children != nullptr)
        {
            result.assign (children, children + count);
            XFree (children);
        }
        return result;
    }

    // The pixels of a rectangle of 'window', as the display shows them (empty if the
    // window is gone).
    std::vector<unsigned long> pixelsOf (Window window, int x, int y, int w, int h) const
    {
        XSync (display, False);
        std::vector<unsigned long> result;
        if (auto* image = XGetImage (display, window, x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
        {
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    result.push_back (XGetPixel (image, i, j));
            XDestroyImage (image);
        }
        return result;
    }

    std::vector<Window> viewableTopLevels() const
    {
        std::vector<Window> result;
        for (auto w : childrenOf (DefaultRootWindow (display)))
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (display, w, &a) && a.map_state == IsViewable)
                result.push_back (w);
        }
        return result;
    }
};

// The interface library and one instance of it.
struct UiBinary
{
    void* library = dlopen (SKARNEL_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
    const LV2UI_Descriptor* descriptor = nullptr;

    UiBinary()
    {
        if (library == nullptr)
            return;
        auto* entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        for (uint32_t i = 0; entry != nullptr; ++i)
        {
            const auto* d = entry (i);
            if (d == nullptr)
                break;
            if (std::strcmp (d->URI, uiUri) == 0)
                descriptor = d;
        }
    }

    ~UiBinary()
    {
        if (library != nullptr)
            dlclose (library);
    }
};

struct UiInstance
{
    UiHost& host;
    const LV2UI_Descriptor& descriptor;
    LV2UI_Handle handle = nullptr;
    Window window = 0;
    const LV2UI_Idle_Interface* idleInterface = nullptr;

    UiInstance (UiHost& h, const LV2UI_Descriptor& d, float scale = 1.0f) : host (h), descriptor (d), scaleFactor (scale)
    {
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, host.map.map (&host, LV2_UI__scaleFactor), sizeof (float), host.map.map (&host, LV2_ATOM__Float), &scaleFactor },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (host.parent) };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature mapFeature { LV2_URID__map, &host.map };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
        const LV2_Feature resizeFeature { LV2_UI__resize, &host.resize };
        const LV2_Feature touchFeature { LV2_UI__touch, &host.touch };
        const LV2_Feature* features[] = { &parentFeature, &idleFeature, &mapFeature, &optionsFeature, &resizeFeature, &touchFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        handle = descriptor.instantiate (&descriptor, pluginUri, "/nonexistent/", UiHost::writeFunction, &host, &widget, features);
        window = (Window) reinterpret_cast<uintptr_t> (widget);
        if (descriptor.extension_data != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor.extension_data (LV2_UI__idleInterface));
    }

    ~UiInstance()
    {
        if (handle != nullptr)
            descriptor.cleanup (handle);
    }

    // The host's GUI loop for a while: idle calls, as hosts make them, about 100 times a second.
    void run (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        do
        {
            XSync (host.display, False);
            if (idleInterface != nullptr)
                EXPECT_EQ (idleInterface->idle (handle), 0);
            usleep (10000);
        } while (std::chrono::steady_clock::now() < end);
    }

    // The host's loop until 'done' holds, for at most 'limit' milliseconds (a generous
    // bound: the wait ends as soon as the window has done its part). Returns 'done'.
    template <typename Condition>
    bool runUntil (Condition done, int limit = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limit);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            run (10);
        }
        return true;
    }

    void sendPort (std::uint32_t port, float value) { descriptor.port_event (handle, port, sizeof (float), 0, &value); }

    void sendPreset (int p)
    {
        for (const auto& parameter : skarnel::expected::parameters)
            sendPort (portOf (parameter.id), skarnel::expected::presetValue (skarnel::expected::presets[p], parameter.id));
        sendPort (programPort, (float) p);
    }

    // A point of the editor's design grid (scale 1), on the screen.
    std::pair<int, int> onScreen (int x, int y) const
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates (host.display, window, DefaultRootWindow (host.display), x, y, &rx, &ry, &child);
        return { rx, ry };
    }

    void pointerTo (std::pair<int, int> at)
    {
        XTestFakeMotionEvent (host.display, DefaultScreen (host.display), at.first, at.second, CurrentTime);
        run (60);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (host.display, 1, down ? True : False, CurrentTime);
        run (60);
    }

    void clickAt (std::pair<int, int> at)
    {
        pointerTo (at);
        button (true);
        button (false);
        run (100);
    }

    // The pixels of a design-grid rectangle of the window, as the display shows them.
    std::vector<unsigned long> pixels (int x, int y, int w, int h) { return host.pixelsOf (window, x, y, w, h); }

private:
    float scaleFactor;
};

// How long after making a menu's window the framework's popup menu starts to act on a
// button's release (juce_PopupMenu.cpp, checkButtonState).
constexpr int menuIgnoresReleasesForMs = 250;

// Design-grid places of the controls used below (the editor's layout at scale 1).
constexpr int tubeKnobX = 38 + 95 / 2, tubeKnobY = 194 + 50; // the dial, above the value box
constexpr int distSwitchX = 36 + 14, distSwitchY = 160 + 12;
constexpr int selectorX = 95 + 142, selectorY = 96 + 19;
constexpr int randomX = 390 + 53, randomY = 96 + 19;

void expectPresetWrites (const std::vector<HostCall>& calls, int previous)
{
    using namespace skarnel::expected;
    ASSERT_EQ (calls.size(), (size_t) numParameters + 1);
    const auto& last = calls.back();
    EXPECT_EQ (last.kind, HostCall::write);
    EXPECT_EQ (last.port, programPort);
    const auto p = (int) last.value;
    ASSERT_TRUE (last.value == (float) p && p >= 0 && p < numPresets) << last.value;
    EXPECT_NE (p, previous);

    const auto order = presetApplyOrder();
    for (size_t k = 0; k < order.size(); ++k)
    {
        const auto& parameter = parameters[order[k]];
        EXPECT_EQ (calls[k].kind, HostCall::write);
        EXPECT_EQ (calls[k].port, firstParameterPort + (std::uint32_t) order[k]) << k;
        EXPECT_NEAR (calls[k].value, presetValue (presets[p], parameter.id), parameter.interval * 0.5f) << parameter.id << " in preset " << p;
    }
}
} // namespace

TEST (Lv2UiHost, UserActionsReachTheHostsPortsAndHostValuesShow)
{
    UiHost host;
    ASSERT_NE (host.display, nullptr) << "needs an X display (run under xvfb-run)";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (host.display, &eventBase, &errorBase, &major, &minor));

    UiBinary binary;
    ASSERT_NE (binary.library, nullptr) << dlerror();
    ASSERT_NE (binary.descriptor, nullptr);

    UiInstance ui (host, *binary.descriptor);
    ASSERT_NE (ui.handle, nullptr);
    ASSERT_NE (ui.window, 0u);
    ASSERT_NE (ui.idleInterface, nullptr);

    // Embedded in the host's window, at the editor's size, and the host was told so.
    const auto embedded = [&] {
        const auto inside = host.childrenOf (host.parent);
        return std::find (inside.begin(), inside.end(), ui.window) != inside.end();
    };
    EXPECT_TRUE (ui.runUntil (embedded));
    ASSERT_TRUE (ui.runUntil ([&] { return ! host.resizes.empty(); })) << "the host was not told the window's size";
    EXPECT_EQ (host.resizes.back(), std::make_pair (520, 640));

    // A click before the host has sent any value goes nowhere: the ports keep what plays.
    ui.clickAt (ui.onScreen (distSwitchX, distSwitchY));
    EXPECT_TRUE (host.calls.empty());

    // The host's first push: preset 0 (Distortion on, Tube 0.34).
    ui.sendPreset (0);
    ui.run (200);
    EXPECT_TRUE (host.calls.empty());

    // Drag the Tube knob upwards: a grab, writes of Tube only, rising, on the 0.001 grid, a release.
    ui.pointerTo (ui.onScreen (tubeKnobX, tubeKnobY));
    ui.button (true);
    for (int step = 1; step <= 10; ++step)
        ui.pointerTo (ui.onScreen (tubeKnobX, tubeKnobY - 5 * step));
    ui.button (false);
    EXPECT_TRUE (ui.runUntil ([&] { return ! host.calls.empty() && host.calls.back().kind == HostCall::release; }));
    {
        const auto port = portOf ("tubeAmount");
        ASSERT_GE (host.calls.size(), 3u);
        EXPECT_EQ (host.calls.front().kind, HostCall::grab);
        EXPECT_EQ (host.calls.back().kind, HostCall::release);
        float previous = 0.34f;
        for (size_t i = 1; i + 1 < host.calls.size(); ++i)
        {
            const auto& c = host.calls[i];
            EXPECT_EQ (c.kind, HostCall::write);
            EXPECT_GT (c.value, previous);
            EXPECT_LE (c.value, 1.0f);
            EXPECT_NEAR (c.value * 1000.0f, std::round (c.value * 1000.0f), 1.0e-3f);
            previous = c.value;
        }
        for (const auto& c : host.calls)
            EXPECT_EQ (c.port, port);
        EXPECT_GT (previous, 0.34f + 0.1f);

        // Ardour echoes each write; the echoes go back out as nothing.
        const auto echoes = host.calls;
        host.calls.clear();
        for (const auto& c : echoes)
            if (c.kind == HostCall::write)
                ui.sendPort (c.port, c.value);
        ui.run (100);
        EXPECT_TRUE (host.calls.empty());
    }

    // Click the Distortion switch: on -> off, one write between grab and release.
    host.calls.clear();
    ui.clickAt (ui.onScreen (distSwitchX, distSwitchY));
    EXPECT_TRUE (ui.runUntil ([&] { return host.calls.size() >= 3; }));
    {
        const auto port = portOf ("distEnable");
        ASSERT_EQ (host.calls.size(), 3u);
        EXPECT_EQ (host.calls[0].kind, HostCall::grab);
        EXPECT_EQ (host.calls[1].kind, HostCall::write);
        EXPECT_EQ (host.calls[1].value, 0.0f);
        EXPECT_EQ (host.calls[2].kind, HostCall::release);
        for (const auto& c : host.calls)
            EXPECT_EQ (c.port, port);
    }

    // A value the host sends shows in the window: the Tube dial and its value box change,
    // and going back to the earlier value gives back the same pixels.
    const auto tubeArea = [&ui] { return ui.pixels (38, 194, 95, 126); };
    const auto dragged = tubeArea();
    ASSERT_FALSE (dragged.empty());
    ui.sendPort (portOf ("tubeAmount"), 0.0f);
    EXPECT_TRUE (ui.runUntil ([&] { return tubeArea() != dragged; })) << "a host value did not repaint the knob";
    ui.run (300); // settled: no further repaint pending
    const auto atZero = tubeArea();
    ui.sendPort (portOf ("tubeAmount"), 1.0f);
    EXPECT_TRUE (ui.runUntil ([&] { return tubeArea() != atZero; }));
    ui.sendPort (portOf ("tubeAmount"), 0.0f);
    EXPECT_TRUE (ui.runUntil ([&] { return tubeArea() == atZero; })) << "the same value did not give the same picture";
    host.calls.clear();

    // Pick a preset from the selector's menu: the menu opens as a window of its own; click
    // an item in its lower part (the current preset, 0, is the first).
    ui.sendPort (programPort, 0.0f);
    ui.run (200);
    const auto before = host.viewableTopLevels();
    ui.clickAt (ui.onScreen (selectorX, selectorY));
    Window menu = 0;
    ui.runUntil ([&] {
        for (auto w : host.viewableTopLevels())
            if (std::find (before.begin(), before.end(), w) == before.end())
                menu = w;
        return menu != 0;
    });
    ASSERT_NE (menu, 0u) << "the preset menu did not open";
    // The framework's menu ignores a button's release until 250 ms after it made the
    // menu's window (a release sooner is taken for the end of the click that opened it);
    // the window was made before it showed, so that long from now is late enough.
    const auto menuTakesClicks = std::chrono::steady_clock::now() + std::chrono::milliseconds (menuIgnoresReleasesForMs);
    XWindowAttributes menuArea {};
    XGetWindowAttributes (host.display, menu, &menuArea);
    const auto itemX = menuArea.width / 2, itemY = menuArea.height * 3 / 4;
    // The item to click, once the menu has drawn it (its text: more than one colour), and
    // then lit up under the pointer.
    const auto item = [&] { return host.pixelsOf (menu, itemX - 40, itemY - 3, 80, 7); };
    const auto drawn = [&] {
        const auto p = item();
        return ! p.empty() && std::any_of (p.begin(), p.end(), [&p] (auto v) { return v != p.front(); });
    };
    ASSERT_TRUE (ui.runUntil (drawn)) << "the preset menu drew no item";
    const auto unlit = item();
    ui.pointerTo ({ menuArea.x + itemX, menuArea.y + itemY });
    ASSERT_TRUE (ui.runUntil ([&] { return item() != unlit; })) << "the item under the pointer did not light up";
    EXPECT_TRUE (ui.runUntil ([&] { return std::chrono::steady_clock::now() > menuTakesClicks; }));
    ui.button (true);
    ui.button (false);
    EXPECT_TRUE (ui.runUntil ([&] { return host.calls.size() >= (size_t) skarnel::expected::numParameters + 1; }));
    ui.run (100); // and nothing more after them
    expectPresetWrites (host.calls, 0);
    ASSERT_FALSE (host.calls.empty());
    const auto chosen = (int) host.calls.back().value;

    // RANDOMIZE: another preset, written the same way.
    host.calls.clear();
    ui.clickAt (ui.onScreen (randomX, randomY));
    ui.runUntil ([&] { return host.calls.size() >= (size_t) skarnel::expected::numParameters + 1; });
    ui.run (100);
    expectPresetWrites (host.calls, chosen);

    // Values after everything else, then the host closes the window.
    host.calls.clear();
    ui.sendPreset (5);
    ui.run (100);
    EXPECT_TRUE (host.calls.empty());
}

// The window's size, both ways: the user drags the editor's corner and the host is told
// the new size (the editor keeps its proportions); the host sets a size through ui:resize
// and the window takes it without telling the host back.
TEST (Lv2UiHost, SizeGoesBothWays)
{
    UiHost host;
    ASSERT_NE (host.display, nullptr) << "needs an X display (run under xvfb-run)";
    UiBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << dlerror();
    UiInstance ui (host, *binary.descriptor);
    ASSERT_NE (ui.handle, nullptr);
    ui.sendPreset (0);
    ASSERT_TRUE (ui.runUntil ([&] { return ! host.resizes.empty(); })) << "the host was not told the window's size";
    ASSERT_EQ (host.resizes.back(), std::make_pair (520, 640));

    const auto windowSize = [&] {
        XWindowAttributes a {};
        XGetWindowAttributes (host.display, ui.window, &a);
        return std::make_pair (a.width, a.height);
    };

    // The corner resizer sits in the editor's bottom-right corner.
    ui.pointerTo (ui.onScreen (520 - 4, 640 - 4));
    ui.button (true);
    for (int step = 1; step <= 8; ++step)
        ui.pointerTo (ui.onScreen (520 - 4 + 15 * step, 640 - 4 + 20 * step));
    ui.button (false);
    EXPECT_TRUE (ui.runUntil ([&] { return host.resizes.back().first > 520; })) << "the host was not told of the user's resize";
    const auto told = host.resizes.back();
    EXPECT_LE (told.first, 780);
    EXPECT_NEAR ((double) told.first / told.second, 520.0 / 640.0, 0.01);
    EXPECT_TRUE (ui.runUntil ([&] { return windowSize() == told; }));

    const auto* resizeInterface = static_cast<const LV2UI_Resize*> (binary.descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resizeInterface, nullptr);
    const auto reports = host.resizes.size();
    EXPECT_EQ (resizeInterface->ui_resize (ui.handle, 416, 512), 0);
    EXPECT_TRUE (ui.runUntil ([&] { return windowSize() == std::make_pair (416, 512); }));
    ui.run (100);
    EXPECT_EQ (host.resizes.size(), reports);
    EXPECT_TRUE (host.calls.empty());
}

// Hosts open and close the window many times in one process, sometimes two at once, and
// unload the library in between.
TEST (Lv2UiHost, InstancesComeAndGoInOneProcess)
{
    UiHost host;
    ASSERT_NE (host.display, nullptr) << "needs an X display (run under xvfb-run)";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        UiBinary binary;
        ASSERT_NE (binary.descriptor, nullptr) << dlerror();
        {
            UiInstance first (host, *binary.descriptor);
            UiInstance second (host, *binary.descriptor, 1.5f);
            ASSERT_NE (first.handle, nullptr);
            ASSERT_NE (second.handle, nullptr);
            first.sendPreset (2);
            second.sendPreset (7);
            first.run (200);
            second.run (200);
            EXPECT_EQ (host.childrenOf (host.parent).size(), 2u);
            // Each window says its own size: the second one scaled by 1.5.
            EXPECT_NE (std::find (host.resizes.begin(), host.resizes.end(), std::make_pair (780, 960)), host.resizes.end());
        }
        // Both gone: nothing left inside the host's window.
        XSync (host.display, False);
        EXPECT_TRUE (host.childrenOf (host.parent).empty());

        UiInstance third (host, *binary.descriptor);
        ASSERT_NE (third.handle, nullptr);
        third.sendPreset (1);
        third.run (200);
        host.resizes.clear();
    }
    EXPECT_TRUE (host.calls.empty());
}

// No X11 parent, another plug-in's URI: no instance, and no crash.
TEST (Lv2UiHost, RefusesWhatItCannotServe)
{
    UiBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << dlerror();
    UiHost host;
    const LV2_Feature* noFeatures[] = { nullptr };
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ (binary.descriptor->instantiate (binary.descriptor, pluginUri, "/", UiHost::writeFunction, &host, &widget, noFeatures), nullptr);
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (host.parent) };
    const LV2_Feature* features[] = { &parentFeature, nullptr };
    EXPECT_EQ (binary.descriptor->instantiate (binary.descriptor, "urn:another:plugin", "/", UiHost::writeFunction, &host, &widget, features), nullptr);
}
