// The LV2 interface's bridge between the editor's model and the host's ports, without a
// window: what it writes for the user's changes, and that the host's values write nothing.
#include "ExpectedParameters.h"
#include "HostCall.h"
#include "gui/PluginEditor.h"
#include "formats/lv2/Lv2Ports.h"
#include "formats/lv2ui/PortBridge.h"
#include "formats/vst3/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace skarnel;

namespace
{
using test::HostCall;

struct RecordingHost
{
    std::vector<HostCall> calls;
    int malformedWrites = 0;

    static void writeFunction (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& host = *static_cast<RecordingHost*> (controller);
        if (size != sizeof (float) || protocol != 0 || buffer == nullptr)
        {
            ++host.malformedWrites;
            return;
        }
        host.calls.push_back ({ HostCall::write, port, *static_cast<const float*> (buffer) });
    }

    static void touchFunction (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<RecordingHost*> (handle)->calls.push_back ({ grabbed ? HostCall::grab : HostCall::release, port, 0.0f });
    }

    LV2UI_Touch touch { this, touchFunction };
};

void sendPort (lv2::PortBridge& bridge, std::uint32_t port, float value)
{
    bridge.portEvent (port, sizeof (float), 0, &value);
}

// The host's initial push: every parameter port with preset 'p' of the tests' own table,
// then the program port.
void pushPreset (lv2::PortBridge& bridge, int p)
{
    for (int i = 0; i < expected::numParameters; ++i)
        sendPort (bridge, lv2::firstParameterPort + (std::uint32_t) i, expected::presetValue (expected::presets[p], expected::parameters[i].id));
    sendPort (bridge, lv2::programPort, (float) p);
}

ParameterId idOf (const char* identifier)
{
    return static_cast<ParameterId> (expected::hostIndexOf (identifier));
}

// What the plug-in's own processor holds after its parameter is given 'normalised'.
float storedByProcessor (ParameterId id, float normalised)
{
    VorrikProcessor processor;
    auto* parameter = processor.apvts.getParameter (rowOf (id).id);
    parameter->setValueNotifyingHost (normalised);
    return processor.apvts.getRawParameterValue (rowOf (id).id)->load();
}

// A user's change as the editor's attachments make it: gesture begin, value, end.
void gesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    parameter.endChangeGesture();
}

struct PortBridgeTest : ::testing::Test
{
    RecordingHost host;
    lv2::PortBridge bridge { RecordingHost::writeFunction, &host, &host.touch };

    juce::RangedAudioParameter& parameter (const char* identifier) { return *bridge.getParameters().getParameter (identifier); }
};
} // namespace

// A knob or switch moved by the user: touch, exactly one write of what the plug-in stores, release.
TEST_F (PortBridgeTest, AGestureWritesTheStoredValueOnceBetweenTouches)
{
    pushPreset (bridge, 0);
    ASSERT_TRUE (host.calls.empty());

    // clang-format off
    const struct { const char* id; float requested; } cases[] = {
        { "tubeAmount",   0.7f },      { "tubeAmount",   0.12345f },   // off the 0.001 grid
        { "filterCutoff", 1234.4f },   { "filterCutoff", 20000.0f },   // whole Hz, skewed range
        { "masterVolume", -7.34f },    { "masterVolume", 40.0f },      // 0.1 dB steps; above the range
        { "dryWet",       0.5f },      { "distEnable",   0.0f },
        { "phatMode",     1.0f },      { "filterEnable", 0.7f },       // a switch given a fraction
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        host.calls.clear();
        auto& p = parameter (c.id);
        const auto id = idOf (c.id);
        const auto port = lv2::firstParameterPort + (std::uint32_t) expected::hostIndexOf (c.id);
        gesture (p, c.requested);

        const auto stored = storedByProcessor (id, p.convertTo0to1 (c.requested));
        const std::vector<HostCall> wanted { { HostCall::grab, port, 0.0f }, { HostCall::write, port, stored }, { HostCall::release, port, 0.0f } };
        EXPECT_EQ (host.calls, wanted);
        EXPECT_EQ (bridge.getParameters().getRawParameterValue (c.id)->load(), stored);
    }
    EXPECT_EQ (host.malformedWrites, 0);
}

// The host's values (its first push, automation, the echo of our own write) move the
// model and write nothing back.
TEST_F (PortBridgeTest, HostValuesAndEchoesWriteNothing)
{
    pushPreset (bridge, 3);
    EXPECT_TRUE (host.calls.empty());
    for (int i = 0; i < expected::numParameters; ++i)
    {
        const auto& e = expected::parameters[i];
        const auto want = expected::presetValue (expected::presets[3], e.id);
        EXPECT_NEAR (bridge.getParameters().getRawParameterValue (e.id)->load(), want, e.interval * 0.5f) << e.id;
    }
    EXPECT_EQ (bridge.getCurrentPreset(), 3);

    gesture (parameter ("compAmount"), 0.25f);
    ASSERT_EQ (host.calls.size(), 3u);
    const auto written = host.calls[1];
    host.calls.clear();

    // Ardour sends every written value back; jalv sends what the plug-in's port holds.
    sendPort (bridge, written.port, written.value);
    sendPort (bridge, written.port, written.value);
    // Automation moving another control, and a value between steps.
    sendPort (bridge, lv2::portOf (ParameterId::filterCutoff), 5000.5f);
    sendPort (bridge, lv2::portOf (ParameterId::masterVolume), -3.0f);
    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (bridge.getParameters().getRawParameterValue ("compAmount")->load(), written.value);
    EXPECT_EQ (bridge.getParameters().getRawParameterValue ("masterVolume")->load(), -3.0f);

    // Not a float control value: ignored, the model keeps its value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double wide = 0.9;
    bridge.portEvent (lv2::portOf (ParameterId::compAmount), sizeof (float), 0, &nan);
    bridge.portEvent (lv2::portOf (ParameterId::compAmount), sizeof (double), 0, &wide);
    bridge.portEvent (lv2::portOf (ParameterId::compAmount), sizeof (float), 1, &written.value);
    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (bridge.getParameters().getRawParameterValue ("compAmount")->load(), written.value);
}

// The program port names the current preset; it loads nothing.
TEST_F (PortBridgeTest, TheProgramPortIsTheCurrentPresetAndChangesNoValue)
{
    pushPreset (bridge, 0);
    const auto before = bridge.getParameters().getRawParameterValue ("tubeAmount")->load();
    const struct { float sent; int shown; } cases[] = { { 7.0f, 7 }, { 21.0f, 21 }, { 6.6f, 7 }, { 40.0f, 21 }, { -3.0f, 0 } };
    for (const auto& c : cases)
    {
        sendPort (bridge, lv2::programPort, c.sent);
        EXPECT_EQ (bridge.getCurrentPreset(), c.shown) << c.sent;
    }
    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (bridge.getParameters().getRawParameterValue ("tubeAmount")->load(), before);
}

// A preset chosen in the editor (the selector, or RANDOMIZE through it): every value in the
// order a preset load applies them, each as the plug-in's preset load stores it, then the
// program port.
TEST_F (PortBridgeTest, APresetWritesItsValuesInApplyOrderThenTheProgram)
{
    pushPreset (bridge, 0);
    gui::VorrikEditor editor (bridge.getParameters(), bridge);

    juce::ComboBox* selector = nullptr;
    juce::Button* randomize = nullptr;
    for (auto* c : editor.getChildren())
    {
        if (c->getName() == "Factory preset")
            selector = dynamic_cast<juce::ComboBox*> (c);
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "RANDOMIZE")
            randomize = b;
    }
    ASSERT_NE (selector, nullptr);
    ASSERT_NE (randomize, nullptr);

    const auto checkPresetWrites = [this] (int p) {
        VorrikProcessor processor;
        processor.loadPreset (p);
        std::vector<HostCall> wanted;
        for (const auto hostIndex : expected::presetApplyOrder())
        {
            const auto* id = expected::parameters[hostIndex].id;
            wanted.push_back ({ HostCall::write, lv2::firstParameterPort + (std::uint32_t) hostIndex, processor.apvts.getRawParameterValue (id)->load() });
        }
        wanted.push_back ({ HostCall::write, lv2::programPort, (float) p });
        EXPECT_EQ (host.calls, wanted) << "preset " << p;
        EXPECT_EQ (bridge.getCurrentPreset(), p);
    };

    for (const int p : { 9, 1, 21 })
    {
        host.calls.clear();
        selector->setSelectedItemIndex (p, juce::sendNotificationSync);
        checkPresetWrites (p);
    }

    // RANDOMIZE picks another preset each time and writes it the same way.
    for (int round = 0; round < 5; ++round)
    {
        host.calls.clear();
        const auto previous = bridge.getCurrentPreset();
        randomize->onClick();
        ASSERT_FALSE (host.calls.empty());
        const auto chosen = (int) host.calls.back().value;
        EXPECT_NE (chosen, previous);
        checkPresetWrites (chosen);
    }

    // The host's echo of all twelve writes changes nothing and writes nothing.
    const auto echoes = host.calls;
    host.calls.clear();
    for (const auto& c : echoes)
        sendPort (bridge, c.port, c.value);
    EXPECT_TRUE (host.calls.empty());
}

// Opening the interface must not reset the host's ports: before the host has reported a
// value, the model holds defaults, and nothing the user does goes out.
TEST (PortBridge, NothingIsWrittenBeforeTheHostsFirstValue)
{
    RecordingHost host;
    lv2::PortBridge bridge (RecordingHost::writeFunction, &host, &host.touch);

    gesture (*bridge.getParameters().getParameter ("tubeAmount"), 0.5f);
    bridge.loadPreset (4);
    bridge.getParameters().getParameter ("mechAmount")->beginChangeGesture();
    EXPECT_TRUE (host.calls.empty());

    // The first host value opens the way; a gesture begun before it is not reported as begun...
    sendPort (bridge, lv2::portOf (ParameterId::dryWet), 0.5f);
    EXPECT_TRUE (host.calls.empty());
    bridge.getParameters().getParameter ("mechAmount")->endChangeGesture();
    EXPECT_TRUE (host.calls.empty());

    // ...and from then on the user's changes are written.
    gesture (*bridge.getParameters().getParameter ("tubeAmount"), 0.25f);
    EXPECT_EQ (host.calls.size(), 3u);
    bridge.loadPreset (4);
    EXPECT_EQ (host.calls.size(), 3u + (size_t) expected::numParameters + 1u);
}

// A host without ui:touch gets the same writes and no touch calls.
TEST (PortBridge, WithoutTouchTheWritesAreTheSame)
{
    RecordingHost host;
    lv2::PortBridge bridge (RecordingHost::writeFunction, &host, nullptr);
    sendPort (bridge, lv2::programPort, 0.0f);
    gesture (*bridge.getParameters().getParameter ("filterReso"), 0.3f);
    ASSERT_EQ (host.calls.size(), 1u);
    EXPECT_EQ (host.calls[0].kind, HostCall::write);
    EXPECT_EQ (host.calls[0].port, lv2::portOf (ParameterId::filterReso));
}

// The stand-in port numbers follow the table: the program port comes right after the last parameter.
TEST (PortBridge, PortNumbersFollowTheParameterTable)
{
    EXPECT_EQ (lv2::firstParameterPort, 9u);
    EXPECT_EQ (lv2::programPort, 9u + (std::uint32_t) expected::numParameters);
    EXPECT_EQ (lv2::portOf (idOf ("dryWet")), 19u);
}
