// The built Standalone program on JACK, as Linux musicians run it: a JACK server with its
// dummy driver, the program set to use it, a test client that plays a signal into the
// program's input ports and records its output ports. What comes back must be
// skarnel-render's output for the same signal and settings, bit for bit (once the cycle the
// signal went round in is found); and when the server goes away, the program must say so.
#include "BundlePaths.h"
#include "ChildProgram.h"
#include "HostTestSupport.h"
#include "JackTestSupport.h"
#include "TestDisplay.h"

#include <csignal>
#include <cstring>
#include <vector>

using namespace skarnel::host;
using namespace skarnel::test::jack;

namespace
{
constexpr int signalSeconds = 2;
constexpr const char* programClient = "Tavernik Skarnel"; // the framework names its JACK client after the product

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

// Base64 of the plug-in's saved state: program 'preset', Master at 'masterDb'.
juce::String pluginState (int preset, double masterDb)
{
    const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VorrikState currentPreset=\"") + juce::String (preset)
                   + "\"><PARAM id=\"masterVolume\" value=\"" + juce::String (masterDb) + "\"/></VorrikState>";
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock().toBase64Encoding();
}
} // namespace

TEST (Standalone, PlaysThroughJackAsTheRendererDoesAndSaysWhenTheServerGoes)
{
    SKARNEL_REQUIRE_DISPLAY();
    ASSERT_TRUE (juce::File ("/usr/bin/jackd").existsAsFile()) << "jackd is missing: scripts/setup.sh installs jackd2";

    JackServer server;
    ASSERT_TRUE (server.child.started());
    const auto signal = makeSignal();
    auto client = clientWhenServerReady (server, signal);
    ASSERT_NE (client, nullptr) << "the JACK server did not start; it printed:\n"
        << server.log.loadFileAsString();

    // The program's settings: JACK at the server's rate, the input not muted, program 0
    // with Master at -3 dB.
    const auto home = juce::File::createTempFile ("skarnel-home");
    const auto settings = home.getChildFile (".config").getChildFile (productName + ".settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    juce::XmlElement properties ("PROPERTIES");
    auto* state = properties.createNewChildElement ("VALUE");
    state->setAttribute ("name", "filterState");
    state->setAttribute ("val", pluginState (0, -3.0));
    auto* mute = properties.createNewChildElement ("VALUE");
    mute->setAttribute ("name", "shouldMuteInput");
    mute->setAttribute ("val", "0");
    auto* audio = properties.createNewChildElement ("VALUE");
    audio->setAttribute ("name", "audioSetup");
    auto* device = audio->createNewChildElement ("DEVICESETUP");
    device->setAttribute ("deviceType", "JACK");
    device->setAttribute ("audioOutputDeviceName", "system");
    device->setAttribute ("audioInputDeviceName", "system");
    device->setAttribute ("audioDeviceRate", (double) sampleRate);
    device->setAttribute ("audioDeviceBufferSize", period);
    ASSERT_TRUE (properties.writeTo (settings));

    TestDisplay x; // held for the whole test, so the virtual X server never resets under it
    ASSERT_NE (x.display, nullptr);
    const auto output = juce::File::createTempFile ("skarnel-standalone.log");
    skarnel::test::ChildProgram program (
        { SKARNEL_STANDALONE_BINARY },
        skarnel::test::ChildProgram::environmentWith ({ "HOME", "JACK_DEFAULT_SERVER" },
                                                      { "HOME=" + home.getFullPathName().toStdString(), "JACK_DEFAULT_SERVER=" + server.name,
                                                        "JACK_NO_START_SERVER=1" }),
        output);
    ASSERT_TRUE (program.started());

    // The program opens the device, connects it to the server's system ports and starts
    // playing before it shows its window. The test's ports are then connected beside those
    // (the dummy driver's capture ports give zeros, which add nothing): taking the program's
    // ports away from the system ones would make it restart its audio, at a moment of its
    // own choosing.
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return x.windowOf (program.processId()) != 0; }, [] { juce::Thread::sleep (50); }))
        << "waited for the program's window; it printed:\n"
        << output.loadFileAsString();
    const auto portOf = [] (const char* port) { return std::string (programClient) + ":" + port; };
    ASSERT_TRUE (jack_port_by_name (client->handle(), portOf ("out_2").c_str()) != nullptr
                 && jack_port_by_name (client->handle(), portOf ("in_2").c_str()) != nullptr)
        << "the program opened no JACK ports; it printed:\n"
        << output.loadFileAsString();
    for (int c = 0; c < 2; ++c)
    {
        const auto in = portOf (("in_" + std::to_string (c + 1)).c_str()), out = portOf (("out_" + std::to_string (c + 1)).c_str());
        ASSERT_EQ (jack_connect (client->handle(), client->playPort (c).c_str(), in.c_str()), 0);
        ASSERT_EQ (jack_connect (client->handle(), out.c_str(), client->recordPort (c).c_str()), 0);
    }
    // A new connection takes part from the server's next cycle on.
    const auto connectedAt = client->cycles();
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return client->cycles() > connectedAt + 2; }, [] { juce::Thread::sleep (5); }));

    client->start();
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return client->finished(); }, [] { juce::Thread::sleep (20); }))
        << "the recording did not finish";

    // The same signal and settings through the renderer, in the program's blocks.
    const auto input = juce::File::createTempFile ("skarnel-jack-input.wav");
    const auto rendered = juce::File::createTempFile ("skarnel-jack-rendered.wav");
    ASSERT_TRUE (writeWav (input, signal));
    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (juce::StringArray { SKARNEL_RENDER_BINARY, input.getFullPathName(), rendered.getFullPathName(), "--force",
                                                     "--block", juce::String (period), "--preset", "0", "--set", "masterVolume=-3" }));
    const auto renderLog = renderer.readAllProcessOutput();
    ASSERT_EQ (renderer.getExitCode(), 0u) << renderLog;
    const auto reference = readWav (rendered);
    ASSERT_EQ (reference.getNumSamples(), signal.getNumSamples());

    // The signal went round in the cycle it was played in or in a later one (JACK delays a
    // loop back to the playing client by a cycle); find it, then every sample must match.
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
    const auto firstSound = [] (const juce::AudioBuffer<float>& buffer) {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (0, i) != 0.0f)
                return i;
        return -1;
    };
    ASSERT_GE (lag, 0) << "the recording does not start like the renderer's output: sound from sample " << firstSound (recording)
                       << " in the recording (" << recording.getSample (0, juce::jmax (0, firstSound (recording))) << "), from " << firstSound (reference)
                       << " in the renderer's (" << reference.getSample (0, juce::jmax (0, firstSound (reference))) << "); "
                       << client->xruns() << " cycles missed";
    EXPECT_EQ (lag % period, 0) << "the program's blocks do not line up with JACK's cycles";
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            differing += recording.getSample (c, lag + i) != reference.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "samples that differ from skarnel-render's output, at a lag of " << lag;

    // The server goes away: the program says so, keeps running, and still closes and saves.
    client.reset();
    server.stop();
    EXPECT_TRUE (skarnel::test::waitUntil ([&] { return output.loadFileAsString().contains ("has stopped"); },
                                           [] { juce::Thread::sleep (50); }))
        << "it printed:\n"
        << output.loadFileAsString();
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit(), 128 + SIGTERM) << output.loadFileAsString();

    for (const auto& file : { input, rendered, output })
        file.deleteFile();
    home.deleteRecursively();
}
