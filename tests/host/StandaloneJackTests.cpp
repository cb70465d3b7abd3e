// The built Standalone program on JACK, as Linux musicians run it: a JACK server with its
// dummy driver, the program, and a test client that plays a signal into the program's
// input ports and records its output ports. What comes back must be skarnel-render's
// output for the same signal and settings, bit for bit (once the cycle the signal went
// round in is found): at the start, and again after the server went away and came back,
// which the program must notice and follow by itself, and when the user chooses JACK in
// its Audio/MIDI Settings dialog (used through the display's pointer and keyboard). Its
// window must say what is true at each moment, and the terminal must not fill with
// libjack's own messages.
#include "BundlePaths.h"
#include "ChildProgram.h"
#include "HostTestSupport.h"
#include "StandaloneSettingsFile.h"
#include "JackTestSupport.h"
#include "TestDisplay.h"
#include "gui/ControlLayout.h"
#include "formats/standalone/NoticeStrip.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using namespace skarnel::host;
using namespace skarnel::test::jack;

namespace
{
constexpr int signalSeconds = 2;
constexpr const char* programClient = "Tavernik Skarnel"; // the framework names its JACK client after the product
constexpr const char* serverClient = "system";            // the client jackd gives the machine's own ports
constexpr const char* noServerLine = "no JACK server running: using ALSA";
// What libjack says by itself, in its own words, when no server runs or one goes away.
constexpr const char* libjackWords[] = { "Cannot connect to server", "jack server is not running", "JackShmReadWritePtr",
                                         "Cannot read socket", "JackSocketClientChannel" };

// A signal with tones, a sweep and noise bursts, different on each channel, that starts
// from silence: what the program had processed before it (silence) leaves no trace.
juce::AudioBuffer<float> makeSignal()
{
    juce::AudioBuffer<float> signal (2, signalSeconds * sampleRate);
    juce::Random random (1234);
    double phase = 0.0;
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = (double) i / sampleRate;
        phase += juce::MathConstants<double>::twoPi * (60.0 * std::pow (100.0, t / signalSeconds)) / sampleRate;
        const auto burst = std::fmod (t, 0.3) < 0.03 ? 0.8 * (random.nextDouble() - 0.5) : 0.0;
        signal.setSample (0, i, (float) (0.4 * std::sin (phase) + burst));
        signal.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) - burst));
    }
    return signal;
}

// The audio device the settings hold: none (a first start), JACK as the dialog saves it
// with a server running, or JACK chosen while no server ran (the lists were empty).
enum class SavedDevice
{
    none,
    jackWithNames,
    jackWithoutNames
};

// A home folder whose settings hold program 0 with Master at -3 dB, the input not muted,
// and the saved device.
struct Home
{
    explicit Home (SavedDevice saved)
    {
        const auto settings = folder.getChildFile (".config").getChildFile (productName + ".settings");
        EXPECT_TRUE (settings.getParentDirectory().createDirectory());
        const auto properties = settingsHolding (0, -3.0);
        addSetting (*properties, "shouldMuteInput", "0");
        if (saved != SavedDevice::none)
        {
            auto* device = addSetting (*properties, "audioSetup", {}).createNewChildElement ("DEVICESETUP");
            device->setAttribute ("deviceType", "JACK");
            const juce::String names = saved == SavedDevice::jackWithNames ? serverClient : "";
            device->setAttribute ("audioOutputDeviceName", names);
            device->setAttribute ("audioInputDeviceName", names);
        }
        EXPECT_TRUE (properties->writeTo (settings));
    }
    ~Home() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("skarnel-home");
};

// The built Standalone, with the JACK server of that name as its default.
struct Program
{
    Program (const Home& home, const std::string& serverName)
        : child ({ SKARNEL_STANDALONE_BINARY },
                 skarnel::test::ChildProgram::environmentWith ({ "HOME", "JACK_DEFAULT_SERVER", "SKARNEL_JACK_MESSAGES" },
                                                               { "HOME=" + home.folder.getFullPathName().toStdString(),
                                                                 "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_START_SERVER=1" }),
                 output)
    {
    }
    ~Program() { output.deleteFile(); }

    bool printed (const char* text) const { return child.printed().contains (text); }
    int timesPrinted (const char* text) const
    {
        const auto all = child.printed();
        int times = 0;
        for (auto at = all.indexOf (text); at >= 0; at = all.indexOf (at + 1, text))
            ++times;
        return times;
    }

    juce::File output = juce::File::createTempFile ("skarnel-standalone.log");
    skarnel::test::ChildProgram child;
};

std::string portOf (const char* port)
{
    return std::string (programClient) + ":" + port;
}

// Whether the program's ports are on the server, each connected to the server's own
// port of its number, as the program connects them when it opens its device.
bool programConnected (jack_client_t* client)
{
    for (int c = 1; c <= 2; ++c)
    {
        const auto number = std::to_string (c);
        auto* in = jack_port_by_name (client, portOf (("in_" + number).c_str()).c_str());
        auto* out = jack_port_by_name (client, portOf (("out_" + number).c_str()).c_str());
        if (in == nullptr || out == nullptr || ! jack_port_connected_to (in, (std::string (serverClient) + ":capture_" + number).c_str())
            || ! jack_port_connected_to (out, (std::string (serverClient) + ":playback_" + number).c_str()))
            return false;
    }
    return true;
}

// The signal through skarnel-render, with the program's settings, in the server's blocks.
juce::AudioBuffer<float> rendered (const juce::AudioBuffer<float>& signal)
{
    const auto input = juce::File::createTempFile ("skarnel-jack-input.wav");
    const auto output = juce::File::createTempFile ("skarnel-jack-rendered.wav");
    juce::AudioBuffer<float> reference;
    juce::ChildProcess renderer;
    if (writeWav (input, signal)
        && renderer.start (juce::StringArray { SKARNEL_RENDER_BINARY, input.getFullPathName(), output.getFullPathName(), "--force", "--block",
                                               juce::String (period), "--preset", "0", "--set", "masterVolume=-3" }))
    {
        const auto log = renderer.readAllProcessOutput();
        EXPECT_EQ (renderer.getExitCode(), 0u) << log;
        reference = readWav (output);
    }
    input.deleteFile();
    output.deleteFile();
    return reference;
}

// Plays the signal into the program through the server and records what comes back: it
// must be the renderer's output, sample for sample, once the program's ports are there
// and connected (which the test waits for, and nothing else does for it).
testing::AssertionResult playsAsTheRendererDoes (const JackServer& server, const Program& program, const juce::AudioBuffer<float>& signal,
                                                 const juce::AudioBuffer<float>& reference)
{
    auto client = clientWhenServerReady (server, signal);
    if (client == nullptr)
        return testing::AssertionFailure() << "the JACK server did not start; it printed:\n"
                                           << server.log.loadFileAsString();
    if (! skarnel::test::waitUntil ([&] { return programConnected (client->handle()); }, [] { juce::Thread::sleep (20); }))
        return testing::AssertionFailure() << "the program's ports are not on the server, connected to its own; the program printed:\n"
                                           << program.child.printed();
    // The test's ports are connected beside the server's (whose capture ports give zeros
    // and add nothing): taking the program's ports away from them would make it restart
    // its audio at a moment of its own choosing.
    for (int c = 0; c < 2; ++c)
    {
        const auto in = portOf (("in_" + std::to_string (c + 1)).c_str()), out = portOf (("out_" + std::to_string (c + 1)).c_str());
        if (jack_connect (client->handle(), client->playPort (c).c_str(), in.c_str()) != 0
            || jack_connect (client->handle(), out.c_str(), client->recordPort (c).c_str()) != 0)
            return testing::AssertionFailure() << "could not connect the test's ports to the program's";
    }
    // A new connection takes part from the server's next cycle on.
    const auto connectedAt = client->cycles();
    if (! skarnel::test::waitUntil ([&] { return client->cycles() > connectedAt + 2; }, [] { juce::Thread::sleep (5); }))
        return testing::AssertionFailure() << "the server stopped running cycles";
    client->start();
    if (! skarnel::test::waitUntil ([&] { return client->finished(); }, [] { juce::Thread::sleep (20); }))
        return testing::AssertionFailure() << "the recording did not finish";

    // The signal went round in the cycle it was played in or in a later one (JACK delays
    // a loop back to the playing client by a cycle); find it, then every sample must match.
    const auto& recording = client->recording();
    int lag = -1;
    for (int candidate = 0; candidate <= 4 * period && lag < 0; ++candidate)
    {
        bool same = true;
        for (int i = 0; i < 4 * period && same; ++i)
            same = recording.getSample (0, candidate + i) == reference.getSample (0, i);
        if (same)
            lag = candidate;
    }
    if (lag < 0)
        return testing::AssertionFailure() << "the recording does not start like the renderer's output; " << client->xruns()
                                           << " cycles missed";
    if (lag % period != 0)
        return testing::AssertionFailure() << "the program's blocks do not line up with JACK's cycles (lag " << lag << ")";
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            differing += recording.getSample (c, lag + i) != reference.getSample (c, i) ? 1 : 0;
    if (differing != 0)
        return testing::AssertionFailure() << differing << " samples differ from skarnel-render's output, at a lag of " << lag;
    return testing::AssertionSuccess();
}

// The warning notice as the window shows it now.
TestDisplay::ColourFound warningShown (TestDisplay& x, const Program& program)
{
    const auto rgb = (unsigned long) skarnel::standalone::NoticeStrip::warningColour.getARGB() & 0xffffffUL;
    return x.findColour (x.windowOf (program.child.processId()), rgb);
}

// Whether what shows of the notice lies in the band below the editor's controls.
bool belowTheControls (const TestDisplay::ColourFound& found)
{
    const auto band = (1.0f - skarnel::gui::belowControlsFrom()) * (float) found.height;
    return found.count == 0 || (float) (found.height - found.topRow) <= band + 1.0f;
}

bool printsNoLibjackWords (const Program& program)
{
    for (const auto* words : libjackWords)
        if (program.printed (words))
            return false;
    return true;
}
// Where the framework's standalone window and its Audio/MIDI Settings dialog put what the
// user clicks, in window coordinates: the framework lays them out at these fixed places.
namespace layout
{
// The Options button in the window's title bar: at (8, 6), 60 wide, the bar's 26 less 8 tall.
constexpr int optionsButtonX = 8 + 60 / 2;
constexpr int optionsButtonY = 6 + (26 - 8) / 2;
// A menu's items start below its border; the Options menu's first item, "Audio/MIDI
// Settings...", is a standard item, 22 tall.
constexpr int menuBorder = 2;
constexpr int firstMenuItemY = menuBorder + 22 / 2;
// The dialog's rows are 24 tall, a quarter of that apart; its combo boxes run from 35% of
// its width, 60% of it wide.
constexpr int rowHeight = 24;
constexpr int rowGap = rowHeight / 4;
constexpr float comboLeft = 0.35f;
constexpr float comboWidth = 0.6f;
// Above the device selector, the "Mute audio input" row (the program has inputs and
// outputs): a row and half a row. The device type row is 15 below the selector's top, the
// Output row three gaps below that.
constexpr int typeRowTop = rowHeight + rowHeight / 2 + 15;
constexpr int outputRowTop = typeRowTop + rowHeight + 3 * rowGap;
} // namespace layout

// The device types in the order the framework lists them on Linux.
constexpr const char* deviceTypes[] = { "ALSA", "JACK" };
constexpr const char* settingsTitle = "Audio/MIDI Settings";

bool waitFor (const std::function<bool()>& done)
{
    return skarnel::test::waitUntil (done, [] { juce::Thread::sleep (20); });
}

// Picks the item of the program's open pop-up menu that lies at 'itemY' (on the screen,
// given where the menu is) as a user does who points at it and presses Return. A click
// would do too, but the framework ignores one within a quarter of a second of the menu
// opening.
testing::AssertionResult pickFromMenu (TestDisplay& x, const Program& program, const std::function<int (const TestDisplay::Geometry&)>& itemY)
{
    Window menu = 0;
    if (! waitFor ([&] { return (menu = x.popupOf (program.child.processId())) != 0; }))
        return testing::AssertionFailure() << "no menu opened";
    const auto at = x.geometryOf (menu);
    const auto y = itemY (at);
    // Two moves within the item: the menu follows the pointer once it has moved over it.
    x.movePointer (at.x + at.width / 3, y);
    x.movePointer (at.x + at.width / 2, y);
    x.pressKey (XK_Return);
    if (! waitFor ([&] { return x.popupOf (program.child.processId()) == 0; }))
        return testing::AssertionFailure() << "the menu stayed open";
    return testing::AssertionSuccess();
}

// Options > Audio/MIDI Settings... in the program's window: the dialog, or 0.
Window openAudioSettings (TestDisplay& x, const Program& program)
{
    const auto window = x.geometryOf (x.windowOf (program.child.processId()));
    x.click (window.x + layout::optionsButtonX, window.y + layout::optionsButtonY);
    Window dialog = 0;
    if (pickFromMenu (x, program, [] (const TestDisplay::Geometry& menu) { return menu.y + layout::firstMenuItemY; }))
        waitFor ([&] { return (dialog = x.windowOf (program.child.processId(), settingsTitle)) != 0; });
    return dialog;
}

// Chooses the device type 'name' in the dialog's "Audio device type:" box.
testing::AssertionResult chooseDeviceType (TestDisplay& x, const Program& program, Window dialog, const std::string& name)
{
    const auto at = x.geometryOf (dialog);
    x.click (at.x + juce::roundToInt ((layout::comboLeft + layout::comboWidth / 2) * (float) at.width), at.y + layout::typeRowTop + layout::rowHeight / 2);
    // The box's menu lists the types, one row each, all as tall as each other.
    const auto row = (int) (std::find (std::begin (deviceTypes), std::end (deviceTypes), name) - std::begin (deviceTypes));
    const auto rows = (int) std::size (deviceTypes);
    return pickFromMenu (x, program, [&] (const TestDisplay::Geometry& menu) {
        return menu.y + layout::menuBorder + (2 * row + 1) * (menu.height - 2 * layout::menuBorder) / (2 * rows);
    });
}

// What the dialog's "Output:" box shows: the pixels of its text.
std::vector<unsigned long> outputShown (TestDisplay& x, Window dialog)
{
    const auto width = x.geometryOf (dialog).width;
    return x.pixelsOf (dialog, juce::roundToInt (layout::comboLeft * (float) width) + 4, layout::outputRowTop + 4, 100, layout::rowHeight - 8);
}
// What both journeys start from: a display to see the window on, jackd, and the signal
// with the renderer's output for it.
struct StandaloneOnJack : ::testing::Test
{
    void SetUp() override
    {
        SKARNEL_REQUIRE_DISPLAY();
        ASSERT_TRUE (juce::File ("/usr/bin/jackd").existsAsFile()) << "jackd is missing: scripts/setup.sh installs jackd2";
        ASSERT_EQ (reference.getNumSamples(), signal.getNumSamples());
        ASSERT_NE (x.display, nullptr);
    }

    const juce::AudioBuffer<float> signal = makeSignal();
    const juce::AudioBuffer<float> reference = rendered (signal);
    TestDisplay x; // held for the whole test, so the virtual X server never resets under it
};
} // namespace

// The journey of a guitarist whose JACK server stops and is started again while the
// program plays, whatever the program was told of JACK before: it plays, says when the
// server has gone, joins the new server by itself (ports back, connected to the server's
// own, without a click in its settings), plays as before, and says so instead of the
// stale notice.
TEST_F (StandaloneOnJack, RejoinsItsJackServerWhenItComesBackAndPlaysAsTheRendererDoes)
{
    const struct
    {
        const char* name;
        SavedDevice saved;
        int serverEndsWith;
    } cases[] = {
        { "a first start; the server killed", SavedDevice::none, SIGKILL },
        { "JACK saved without client names; the server ended", SavedDevice::jackWithoutNames, SIGTERM },
        { "JACK saved with the server's client; the server killed", SavedDevice::jackWithNames, SIGKILL },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto server = std::make_unique<JackServer>();
        ASSERT_NE (clientWhenServerReady (*server, signal), nullptr) << server->log.loadFileAsString();
        Home home (c.saved);
        Program program (home, server->name);
        ASSERT_TRUE (program.child.started());
        ASSERT_TRUE (skarnel::test::waitUntil ([&] { return x.windowOf (program.child.processId()) != 0; }, [] { juce::Thread::sleep (50); }))
            << "waited for the program's window; it printed:\n"
            << program.child.printed();

        // With a server running, JACK's own device, not ALSA's bridge into it.
        ASSERT_TRUE (playsAsTheRendererDoes (*server, program, signal, reference));
        EXPECT_FALSE (program.printed (noServerLine)) << program.child.printed();

        server->end (c.serverEndsWith);
        EXPECT_TRUE (skarnel::test::waitUntil ([&] { return program.printed ("has stopped"); }, [] { juce::Thread::sleep (50); }))
            << "it printed:\n"
            << program.child.printed();
        TestDisplay::ColourFound shown;
        EXPECT_TRUE (skarnel::test::waitUntil ([&] { return (shown = warningShown (x, program)).count > 0; }, [] { juce::Thread::sleep (50); }))
            << "the window shows no warning while nothing plays";
        EXPECT_TRUE (belowTheControls (shown)) << "the notice reaches " << shown.height - shown.topRow << " of " << shown.height << " rows up";

        // A new server of the same name; nothing is done in the program.
        server = std::make_unique<JackServer>();
        EXPECT_TRUE (playsAsTheRendererDoes (*server, program, signal, reference)) << "after the server came back";
        EXPECT_TRUE (skarnel::test::waitUntil ([&] { return program.printed ("plays again"); }, [] { juce::Thread::sleep (50); }))
            << program.child.printed();
        EXPECT_TRUE (skarnel::test::waitUntil ([&] { return warningShown (x, program).count == 0; }, [] { juce::Thread::sleep (50); }))
            << "the window still warns that nothing is played";
        EXPECT_TRUE (printsNoLibjackWords (program)) << program.child.printed();

        program.child.signal (SIGTERM);
        EXPECT_EQ (program.child.waitForExit(), 128 + SIGTERM) << program.child.printed();
    }
}

// The program started before the server: it says so in one line of its own (no libjack
// lines, ALSA users included) and, where JACK is its saved choice, with or without client
// names, joins the server once it runs, plays, and takes back the notice that nothing plays.
TEST_F (StandaloneOnJack, StartedBeforeTheJackServerItSaysSoInOneLineAndJoinsItWhenJackIsItsChoice)
{
    const struct
    {
        const char* name;
        SavedDevice saved;
        bool joins;
    } cases[] = {
        { "a first start", SavedDevice::none, false },
        { "JACK saved with the server's client", SavedDevice::jackWithNames, true },
        { "JACK saved without client names", SavedDevice::jackWithoutNames, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Home home (c.saved);
        const auto serverName = "skarnel-test-" + std::to_string (getpid());
        Program program (home, serverName);
        ASSERT_TRUE (program.child.started());
        ASSERT_TRUE (skarnel::test::waitUntil ([&] { return x.windowOf (program.child.processId()) != 0; }, [] { juce::Thread::sleep (50); }))
            << program.child.printed();
        EXPECT_TRUE (skarnel::test::waitUntil ([&] { return program.printed (noServerLine); }, [] { juce::Thread::sleep (50); }))
            << program.child.printed();
        EXPECT_EQ (program.timesPrinted (noServerLine), 1) << program.child.printed();
        EXPECT_TRUE (printsNoLibjackWords (program)) << program.child.printed();

        if (c.joins)
        {
            JackServer server;
            ASSERT_EQ (server.name, serverName);
            EXPECT_TRUE (playsAsTheRendererDoes (server, program, signal, reference));
            EXPECT_TRUE (skarnel::test::waitUntil ([&] { return program.printed ("(JACK, system) plays"); }, [] { juce::Thread::sleep (50); }))
                << program.child.printed();
            EXPECT_TRUE (skarnel::test::waitUntil ([&] { return warningShown (x, program).count == 0; }, [] { juce::Thread::sleep (50); }))
                << "the window still warns that nothing is played";
            EXPECT_TRUE (printsNoLibjackWords (program)) << program.child.printed();
        }
        program.child.signal (SIGTERM);
        EXPECT_EQ (program.child.waitForExit(), 128 + SIGTERM) << program.child.printed();
    }
}

// The journey of a guitarist who starts the program, then the JACK server, with nothing
// saved for JACK (ALSA, or nothing, plays), and turns to JACK in Options > Audio/MIDI
// Settings: the dialog finds the new server's devices, the program's ports appear on it
// connected to the server's own, and it plays as the renderer does. The server dies with
// the dialog open: the dialog shows no device (no dead one at "0 Hz"). ALSA chosen
// meanwhile, the server started again, JACK chosen again there: it plays again.
TEST_F (StandaloneOnJack, AJackServerStartedAfterItIsChosenInItsAudioSettingsAndChosenAgainThereAfterItDied)
{
    ASSERT_TRUE (x.canFakeInput()) << "the display has no XTest extension";
    Home home (SavedDevice::none);
    const auto serverName = "skarnel-test-" + std::to_string (getpid());
    Program program (home, serverName);
    ASSERT_TRUE (program.child.started());
    ASSERT_TRUE (waitFor ([&] { return x.windowOf (program.child.processId()) != 0; })) << program.child.printed();
    ASSERT_TRUE (waitFor ([&] { return program.printed (noServerLine); })) << program.child.printed();

    // A server that did not run when the program started; JACK is not its choice, so the
    // program stays off it until the user chooses it.
    auto server = std::make_unique<JackServer>();
    ASSERT_EQ (server->name, serverName);
    const auto programOnServer = [&] {
        auto probe = clientWhenServerReady (*server, signal);
        return probe != nullptr && jack_port_by_name (probe->handle(), portOf ("out_1").c_str()) != nullptr;
    };
    EXPECT_FALSE (programOnServer()) << program.child.printed();

    const auto dialog = openAudioSettings (x, program);
    ASSERT_NE (dialog, 0u) << "no " << settingsTitle << " dialog; the program printed:\n"
                           << program.child.printed();
    ASSERT_TRUE (chooseDeviceType (x, program, dialog, "JACK"));
    ASSERT_TRUE (playsAsTheRendererDoes (*server, program, signal, reference)) << "JACK chosen in the dialog";
    // The dialog has long shown the device it opened: it followed the device's opening
    // within a pass of the program's message loop, seconds before the signal was through.
    const auto playingHeight = x.geometryOf (dialog).height;
    const auto outputWhilePlaying = outputShown (x, dialog);
    ASSERT_FALSE (outputWhilePlaying.empty());

    // A dead device would keep its rows (channels, "0 Hz", buffer size) and its name.
    server->end (SIGKILL);
    EXPECT_TRUE (waitFor ([&] { return program.printed ("has stopped"); })) << program.child.printed();
    const auto showsNoDevice = [&] {
        return x.geometryOf (dialog).height <= playingHeight - 2 * (layout::rowHeight + layout::rowGap) && outputShown (x, dialog) != outputWhilePlaying;
    };
    EXPECT_TRUE (waitFor (showsNoDevice)) << "the dialog is " << x.geometryOf (dialog).height << " tall (" << playingHeight
                                          << " with the device) and shows the same Output as before";

    // ALSA chosen while no server runs (the program then no longer awaits the server), the
    // server started again, JACK chosen again.
    ASSERT_TRUE (chooseDeviceType (x, program, dialog, "ALSA"));
    server = std::make_unique<JackServer>();
    EXPECT_FALSE (programOnServer()) << "joined the server with ALSA chosen; it printed:\n"
                                     << program.child.printed();
    ASSERT_TRUE (chooseDeviceType (x, program, dialog, "JACK"));
    EXPECT_TRUE (playsAsTheRendererDoes (*server, program, signal, reference)) << "JACK chosen again in the dialog";
    EXPECT_TRUE (waitFor ([&] { return x.geometryOf (dialog).height == playingHeight && outputShown (x, dialog) == outputWhilePlaying; }))
        << "the dialog does not show the device as it did before the server died";
    EXPECT_TRUE (printsNoLibjackWords (program)) << program.child.printed();

    program.child.signal (SIGTERM);
    EXPECT_EQ (program.child.waitForExit(), 128 + SIGTERM) << program.child.printed();
}
