// The LV2 user interface: the plug-in's editor in an X11 window inside the host's, run by
// the host's idle calls, talking to the plug-in only through the host's ports (PortBridge).
// This library is loaded into hosts that may also load other copies of the framework (the
// plug-in's own, other plug-ins'), so it exports nothing but lv2ui_descriptor.

#include "gui/PluginEditor.h"
#include "formats/lv2ui/PortBridge.h"

#include <SkarnelIdentity.h>

#include <juce_gui_basics/juce_gui_basics.h>
// The framework's event loop that a host drives from its own thread.
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

namespace skarnel::lv2
{
namespace
{
constexpr const char* uiUri = SKARNEL_LV2_URI ":UI";

template <typename Data>
Data findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<Data> ((*f)->data);
    return nullptr;
}

// The host's ui:scaleFactor, or 1 when it gives none (or gives it in a type we cannot read).
float findScaleFactor (const LV2_Feature* const* features)
{
    const auto* map = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto* options = findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return 1.0f;

    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    for (auto* option = options; option->key != 0; ++option)
        if (option->key == scaleKey && option->type == floatType && option->size == sizeof (float) && option->value != nullptr)
        {
            const auto scale = *static_cast<const float*> (option->value);
            return scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
        }
    return 1.0f;
}

// What the framework needs running while any interface is open. The initialiser comes
// first: the event loop it is torn down after needs the message manager.
struct FrameworkInUse
{
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
};

// The window the host embeds: it holds the editor, scaled by the host's factor, and tells
// the host its size whenever the editor's changes.
class EmbeddedWindow final : public juce::Component,
                             private juce::ComponentListener
{
public:
    EmbeddedWindow (PortBridge& bridge, void* parent, const LV2UI_Resize* resizeIn, float scale)
        : resize (resizeIn), editor (bridge.getParameters(), bridge)
    {
        setOpaque (true);
        editor.setScaleFactor (scale);
        addAndMakeVisible (editor);
        fitEditor();

        addToDesktop (0, parent);
        editor.addComponentListener (this);
        setVisible (true);
        tellHostTheSize();
    }

    ~EmbeddedWindow() override
    {
        editor.removeComponentListener (this);
    }

    // The host resizes the window (ui:resize, host to interface).
    int resizeFromHost (int width, int height)
    {
        setSize (width, height);
        return 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> following (editorFollowsWindow, true);
        const auto area = editor.getLocalArea (this, getLocalBounds());
        editor.setBoundsConstrained ({ area.getWidth(), area.getHeight() });
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! editorFollowsWindow)
            tellHostTheSize();
    }

    juce::Rectangle<int> editorArea() const { return getLocalArea (&editor, editor.getLocalBounds()); }

    void fitEditor()
    {
        const auto area = editorArea();
        setSize (area.getWidth(), area.getHeight());
    }

    void tellHostTheSize()
    {
        const auto area = editorArea();
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, area.getWidth(), area.getHeight());
        const juce::ScopedValueSetter<bool> following (editorFollowsWindow, true);
        setSize (area.getWidth(), area.getHeight());
    }

    const LV2UI_Resize* resize;
    gui::VorrikEditor editor;
    // Set while the editor is being fitted to the window (the host's size, or ours): such
    // a change is not news to the host. Only the user's own resizing of the editor is.
    bool editorFollowsWindow = false;
};

class UiInstance
{
public:
    UiInstance (LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features, void* parent)
        : bridge (write, controller, findFeature<const LV2UI_Touch*> (features, LV2_UI__touch)),
          window (bridge, parent, findFeature<const LV2UI_Resize*> (features, LV2_UI__resize), findScaleFactor (features))
    {
    }

    void* nativeWindow() { return window.getWindowHandle(); }
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer) { bridge.portEvent (port, size, format, buffer); }
    int resizeFromHost (int width, int height) { return window.resizeFromHost (width, height); }
    void idle() { framework.eventLoop->processPendingEvents(); }

private:
    FrameworkInUse framework;
    PortBridge bridge;
    EmbeddedWindow window;
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (pluginUri == nullptr || std::strcmp (pluginUri, SKARNEL_LV2_URI) != 0 || write == nullptr || widget == nullptr)
        return nullptr;

    // An X11 interface lives inside the host's window: without one there is nowhere to go.
    auto* parent = findFeature<void*> (features, LV2_UI__parent);
    if (parent == nullptr)
        return nullptr;

    auto* ui = new UiInstance (write, controller, features, parent);
    *widget = ui->nativeWindow();
    return ui;
}

void cleanup (LV2UI_Handle handle)
{
    delete static_cast<UiInstance*> (handle);
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<UiInstance*> (handle)->portEvent (port, size, format, buffer);
}

int idle (LV2UI_Handle handle)
{
    static_cast<UiInstance*> (handle)->idle();
    return 0; // keep running: the window is closed by the host
}

int resizeFromHost (LV2UI_Feature_Handle handle, int width, int height)
{
    return static_cast<UiInstance*> (handle)->resizeFromHost (width, height);
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    static const LV2UI_Resize resizeInterface { nullptr, resizeFromHost };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}
} // namespace
} // namespace skarnel::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor { skarnel::lv2::uiUri,
                                               skarnel::lv2::instantiate,
                                               skarnel::lv2::cleanup,
                                               skarnel::lv2::portEvent,
                                               skarnel::lv2::extensionData };
    return index == 0 ? &descriptor : nullptr;
}
