// The LV2 bundle in jalv, the reference LV2 host, on a JACK server of the test's own: its
// console lists the parameters with the values the plug-in plays, and a value typed there
// changes what comes out, as the renderer plays the same setting.
#include "BundlePaths.h"
#include "ChildProgram.h"
#include "ExpectedParameters.h"
#include "JackTestSupport.h"
#include "SkarnelIdentity.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <vector>

using namespace skarnel::test::jack;

namespace
{
constexpr const char* jalvClient = "skarnel-jalv";

// Tones and noise bursts from the first sample on.
juce::AudioBuffer<float> makeSignal()
{
    juce::AudioBuffer<float> signal (2, sampleRate);
    juce::Random random (77);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto burst = std::fmod (t, 0.25) < 0.02 ? 0.6 * (random.nextDouble() - 0.5) : 0.0;
        signal.setSample (0, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * t) + burst));
        signal.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 233.0 * t) - burst));
    }
    return signal;
}

// Every "symbol = value" line jalv printed, in order.
std::vector<std::pair<std::string, float>> controlLines (const juce::String& printed)
{
    std::vector<std::pair<std::string, float>> lines;
    // jalv's prompt, "> ", may stand before a line.
    static const std::regex line (R"(^(?:> )*([A-Za-z0-9_]+) = (-?[0-9.]+)$)");
    for (const auto& text : juce::StringArray::fromLines (printed))
    {
        std::smatch m;
        const auto s = text.trim().toStdString();
        if (std::regex_match (s, m, line))
            lines.emplace_back (m[1], std::stof (m[2]));
    }
    return lines;
}

// The renderer's output for 'signal', in JACK's blocks.
juce::AudioBuffer<float> rendered (const juce::AudioBuffer<float>& signal, const juce::StringArray& settings)
{
    const auto input = juce::File::createTempFile ("skarnel-jalv-input.wav");
    const auto output = juce::File::createTempFile ("skarnel-jalv-rendered.wav");
    writeWav (input, signal);
    juce::StringArray command { SKARNEL_RENDER_BINARY, input.getFullPathName(), output.getFullPathName(), "--force", "--block", juce::String (period) };
    command.addArray (settings);
    juce::ChildProcess renderer;
    EXPECT_TRUE (renderer.start (command));
    const auto log = renderer.readAllProcessOutput();
    EXPECT_EQ (renderer.getExitCode(), 0u) << log;
    auto audio = readWav (output);
    input.deleteFile();
    output.deleteFile();
    return audio;
}

// Where 'reference' starts in 'recording' (JACK may deliver a loop a cycle late), or -1.
int lagOf (const juce::AudioBuffer<float>& recording, const juce::AudioBuffer<float>& reference)
{
    for (int candidate = 0; candidate <= 4 * period; ++candidate)
    {
        bool same = true;
        for (int i = 0; i < 4 * period && same; ++i)
            same = recording.getSample (0, candidate + i) == reference.getSample (0, i);
        if (same)
            return candidate;
    }
    return -1;
}

int samplesThatDiffer (const juce::AudioBuffer<float>& recording, int lag, const juce::AudioBuffer<float>& reference)
{
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            differing += recording.getSample (c, lag + i) != reference.getSample (c, i) ? 1 : 0;
    return differing;
}
} // namespace

TEST (Jalv, ConsoleShowsTheRunningValuesAndATypedValuePlays)
{
    ASSERT_TRUE (juce::File ("/usr/bin/jalv").existsAsFile()) << "jalv is missing: scripts/setup.sh installs it";
    ASSERT_TRUE (juce::File ("/usr/bin/jackd").existsAsFile()) << "jackd is missing: scripts/setup.sh installs jackd2";

    JackServer server;
    ASSERT_TRUE (server.child.started());
    const auto signal = makeSignal();
    auto client = clientWhenServerReady (server, signal);
    ASSERT_NE (client, nullptr) << "the JACK server did not start; it printed:\n"
        << server.log.loadFileAsString();

    // jalv reads its console from a pipe the test writes; its output is line-buffered.
    const auto folder = juce::File::createTempFile ("skarnel-jalv");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("console").getFullPathName().toStdString();
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    const auto output = folder.getChildFile ("jalv.log");
    const auto bundleFolder = juce::File (SKARNEL_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString();
    skarnel::test::ChildProgram jalv (
        { "/bin/sh", "-c", std::string ("exec stdbuf -oL jalv -n ") + jalvClient + " -x '" + SKARNEL_LV2_URI + "' < '" + fifo + "'" },
        skarnel::test::ChildProgram::environmentWith ({ "JACK_DEFAULT_SERVER", "LV2_PATH" },
                                                      { "JACK_DEFAULT_SERVER=" + server.name, "JACK_NO_START_SERVER=1", "LV2_PATH=" + bundleFolder }),
        output);
    ASSERT_TRUE (jalv.started());
    const auto console = open (fifo.c_str(), O_WRONLY); // waits for jalv's shell to open it
    ASSERT_GE (console, 0);
    const auto type = [&] (const std::string& line) { return write (console, line.data(), line.size()) == (ssize_t) line.size(); };

    const auto portOf = [] (const std::string& port) { return std::string (jalvClient) + ":" + port; };
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return jack_port_by_name (client->handle(), portOf ("audio_out_2").c_str()) != nullptr; },
                                           [] { juce::Thread::sleep (50); }))
        << "jalv opened no JACK ports; it printed:\n"
        << output.loadFileAsString();

    // Asks for the console's list; the line after it (Mix set to the 1 it has) ends it, as
    // jalv echoes every value set. Returns the list.
    const auto askForControls = [&]() -> std::map<std::string, float> {
        const auto before = controlLines (output.loadFileAsString()).size();
        if (! type ("controls\ndryWet = 1\n"))
            return {};
        std::vector<std::pair<std::string, float>> lines;
        const auto ended = skarnel::test::waitUntil ([&] {
            lines = controlLines (output.loadFileAsString());
            return lines.size() > before && lines.back().first == "dryWet" && std::count_if (lines.begin() + (long) before, lines.end(), [] (auto& l) { return l.first == "dryWet"; }) == 2;
        },
                                                     [] { juce::Thread::sleep (20); });
        std::map<std::string, float> listed;
        for (auto l = lines.begin() + (long) before; ended && l + 1 != lines.end(); ++l)
            listed[l->first] = l->second;
        EXPECT_EQ (lines.size() - before - 1, listed.size()) << "a control listed twice";
        return listed;
    };

    // jalv lists the controls once as it starts, in port order, so the last parameter
    // ends that list; the test's own lists follow it.
    const std::string lastParameter = skarnel::expected::parameters[skarnel::expected::numParameters - 1].id;
    ASSERT_TRUE (skarnel::test::waitUntil ([&] {
        const auto lines = controlLines (output.loadFileAsString());
        return ! lines.empty() && lines.back().first == lastParameter; },
                                           [] { juce::Thread::sleep (20); }))
        << output.loadFileAsString();

    // The list: exactly the parameters, at the first program's values (which a new
    // instance plays); nothing hidden (enabled, program) among them.
    const auto listed = askForControls();
    std::map<std::string, float> expected;
    for (const auto& parameter : skarnel::expected::parameters)
        expected[parameter.id] = skarnel::expected::presetValue (skarnel::expected::presets[0], parameter.id);
    EXPECT_EQ (listed.size(), expected.size()) << output.loadFileAsString();
    for (const auto& [symbol, value] : expected)
        EXPECT_NEAR (listed.count (symbol) ? listed.at (symbol) : -999.0f, value, 1.0e-6f * std::max (1.0f, std::abs (value))) << symbol;

    // A value typed at the console: echoed, listed, and played from then on.
    ASSERT_TRUE (type ("tubeAmount = 0.7\n"));
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return output.loadFileAsString().contains ("tubeAmount = 0.700000"); }, [] { juce::Thread::sleep (20); }))
        << output.loadFileAsString();
    const auto relisted = askForControls();
    EXPECT_EQ (relisted.size(), expected.size());
    EXPECT_FLOAT_EQ (relisted.count ("tubeAmount") ? relisted.at ("tubeAmount") : -999.0f, 0.7f);

    // Connected only now: until here the plug-in had only silence, which leaves no trace,
    // and its ramps have long settled.
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ (jack_connect (client->handle(), client->playPort (c).c_str(), portOf ("audio_in_" + std::to_string (c + 1)).c_str()), 0);
        ASSERT_EQ (jack_connect (client->handle(), portOf ("audio_out_" + std::to_string (c + 1)).c_str(), client->recordPort (c).c_str()), 0);
    }
    const auto connectedAt = client->cycles();
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return client->cycles() > connectedAt + 2; }, [] { juce::Thread::sleep (5); }));
    client->start();
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return client->finished(); }, [] { juce::Thread::sleep (20); }))
        << "the recording did not finish";

    const auto withTweak = rendered (signal, { "--preset", "0", "--set", "tubeAmount=0.7" });
    const auto withoutTweak = rendered (signal, { "--preset", "0" });
    ASSERT_EQ (withTweak.getNumSamples(), signal.getNumSamples());
    EXPECT_GT (samplesThatDiffer (withTweak, 0, withoutTweak), 0) << "the tweak changes nothing: the test shows nothing";
    const auto lag = lagOf (client->recording(), withTweak);
    ASSERT_GE (lag, 0) << "the recording does not start like the renderer's output with tubeAmount=0.7 (" << client->xruns() << " cycles missed)";
    EXPECT_EQ (samplesThatDiffer (client->recording(), lag, withTweak), 0) << "at a lag of " << lag;

    close (console);
    jalv.signal (SIGTERM);
    jalv.waitForExit();
    client.reset();
    folder.deleteRecursively();
}
