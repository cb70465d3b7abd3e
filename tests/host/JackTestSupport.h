#pragma once

// A JACK server of the test's own (dummy driver) and a test client that plays a signal
// and records what comes back: for tests of programs that run on JACK.
#include "ChildProgram.h"

#include <jack/jack.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

namespace skarnel::test::jack
{
constexpr int sampleRate = 48000, period = 512;

// A JACK server of its own (dummy driver, no real-time scheduling), under a unique name. It
// runs synchronously and gives its clients ten seconds a cycle: on a busy machine a cycle
// then takes longer instead of going on without a client that has not finished, which
// would lose or repeat a block of the stream.
struct JackServer
{
    JackServer()
        : name ("skarnel-test-" + std::to_string (getpid())),
          child ({ "/usr/bin/jackd", "-n", name, "--no-realtime", "--sync", "--timeout", "10000", "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (period) },
                 skarnel::test::ChildProgram::environmentWith ({}, {}), log)
    {
    }
    ~JackServer()
    {
        stop();
        log.deleteFile();
    }
    void stop() { end (SIGTERM); }
    // Ends the server with 'signalNumber': SIGTERM as a user or a session ends it, SIGKILL
    // as a crash does (leaving its files behind for the next server of the name).
    void end (int signalNumber)
    {
        if (child.started())
        {
            child.signal (signalNumber);
            child.waitForExit();
        }
    }

    const std::string name;
    juce::File log = juce::File::createTempFile ("skarnel-jackd.log");
    skarnel::test::ChildProgram child;
};

// The test's JACK client: two ports that play the signal, two that record.
class TestClient
{
public:
    TestClient (const std::string& serverName, const juce::AudioBuffer<float>& toPlay)
        : signal (toPlay), recorded (2, toPlay.getNumSamples() + 8 * period)
    {
        recorded.clear();
        jack_status_t status {};
        client = jack_client_open ("skarnel-test", (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.c_str());
        if (client == nullptr)
            return;
        for (int c = 0; c < 2; ++c)
        {
            play[c] = jack_port_register (client, ("play_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            record[c] = jack_port_register (client, ("rec_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback (client, processCallback, this);
        jack_set_xrun_callback (client, xrunCallback, this);
        active = jack_activate (client) == 0;
    }
    ~TestClient()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isReady() const { return client != nullptr && active; }
    jack_client_t* handle() const { return client; }
    std::string playPort (int c) const { return jack_port_name (play[c]); }
    std::string recordPort (int c) const { return jack_port_name (record[c]); }

    // Starts at the next cycle: the signal goes out from its first sample on, and what
    // comes back is recorded from that cycle on.
    void start() { started = true; }
    bool finished() const { return done.load(); }
    int cycles() const { return cycleCount.load(); }
    const juce::AudioBuffer<float>& recording() const { return recorded; }
    // Cycles the server missed while the signal was out (a busy machine): the stream then
    // lost or repeated a block somewhere.
    int xruns() const { return xrunCount.load(); }

private:
    static int processCallback (jack_nframes_t frames, void* self) { return static_cast<TestClient*> (self)->process ((int) frames); }
    static int xrunCallback (void* self)
    {
        auto& me = *static_cast<TestClient*> (self);
        if (me.started.load() && ! me.done.load())
            ++me.xrunCount;
        return 0;
    }

    int process (int frames)
    {
        float* out[2] = { (float*) jack_port_get_buffer (play[0], (jack_nframes_t) frames), (float*) jack_port_get_buffer (play[1], (jack_nframes_t) frames) };
        const float* in[2] = { (const float*) jack_port_get_buffer (record[0], (jack_nframes_t) frames),
                               (const float*) jack_port_get_buffer (record[1], (jack_nframes_t) frames) };
        for (int c = 0; c < 2; ++c)
            std::fill (out[c], out[c] + frames, 0.0f);
        ++cycleCount;
        if (! started.load() || done.load())
            return 0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
            {
                if (played + i < signal.getNumSamples())
                    out[c][i] = signal.getSample (c, played + i);
                if (played + i < recorded.getNumSamples())
                    recorded.setSample (c, played + i, in[c][i]);
            }
        played += frames;
        if (played >= recorded.getNumSamples())
            done = true;
        return 0;
    }

    const juce::AudioBuffer<float>& signal;
    juce::AudioBuffer<float> recorded;
    jack_client_t* client = nullptr;
    jack_port_t* play[2] {};
    jack_port_t* record[2] {};
    bool active = false;
    int played = 0; // the process thread's alone
    std::atomic<bool> started { false }, done { false };
    std::atomic<int> xrunCount { 0 }, cycleCount { 0 };
};

// A test client on the server, tried again while the server is still starting; nullptr
// if the server never took one.
inline std::unique_ptr<TestClient> clientWhenServerReady (const JackServer& server, const juce::AudioBuffer<float>& toPlay)
{
    std::unique_ptr<TestClient> client;
    const auto ready = skarnel::test::waitUntil ([&] {
        client = std::make_unique<TestClient> (server.name, toPlay);
        return client->isReady();
    },
                                                 [] { juce::Thread::sleep (50); });
    return ready ? std::move (client) : nullptr;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader != nullptr)
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }
    return audio;
}

} // namespace skarnel::test::jack
