// The built LV2 bundle in a small lilv host that drives it as generic hosts do: through
// its input control ports, the factory presets' port values and saved states. What it
// plays is compared with the offline renderer, sample for sample.
#include "BundlePaths.h"
#include "RealtimeWatch.h"
#include "ExpectedParameters.h"
#include "SkarnelIdentity.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int length = 24000; // half a second
constexpr size_t atomCapacity = 8192;

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (ids.size() + 1));
        if (added)
            uris.push_back (uri);
        return it->second;
    }
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// One map for every instance, as a host process has: a saved state names its value types
// by the host's numbers.
UridMap& hostUrids()
{
    static UridMap map;
    return map;
}

// The test signal: a chord with a little noise, loud enough to drive every section.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> signal (2, length);
    juce::Random random (33);
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                          + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t);
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, (float) tone + 0.05f * (random.nextFloat() - 0.5f) * (float) (c + 1));
    }
    return signal;
}

// What a host gives the atom ports: a sequence buffer sized before each run, nothing, or
// the float it gives every port it has no other use for (lv2apply).
enum class AtomPorts
{
    sized,
    unconnected,
    plainFloat,
};

// One instance of the bundle's plug-in, every port connected to the host's own storage
// (or, on request, the parameter ports left unconnected). Ports start at the Turtle's
// defaults, as hosts start them. A host may also offer no feature at all.
class PortHost
{
public:
    explicit PortHost (LilvWorld* w, const LilvPlugin* p, bool connectParameters = true, bool offerFeatures = true,
                       AtomPorts atoms = AtomPorts::sized)
        : world (w), plugin (p), atomPorts (atoms)
    {
        maxBlock = blockSize;
        options = {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
        if (! offerFeatures)
            features = { nullptr };
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        audio.assign (4, std::vector<float> (blockSize, 0.0f));
        atomIn.assign (atomCapacity / sizeof (uint64_t), 0);
        atomOut.assign (atomCapacity / sizeof (uint64_t), 0);

        auto* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            indexOf[symbol] = i;
            if (lilv_port_is_a (plugin, port, atomPort))
            {
                const auto input = lilv_port_is_a (plugin, port, inputPort);
                void* buffer = input ? (void*) atomIn.data() : (void*) atomOut.data();
                if (atomPorts == AtomPorts::unconnected)
                    buffer = nullptr;
                else if (atomPorts == AtomPorts::plainFloat)
                    buffer = &plainFloats[input ? 0 : 1].value;
                lilv_instance_connect_port (instance, i, buffer);
            }
            else if (lilv_port_is_a (plugin, port, audioPort))
                lilv_instance_connect_port (instance, i, audio[i].data());
            else
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                const auto isParameter = i >= 9;
                lilv_instance_connect_port (instance, i, isParameter && ! connectParameters ? nullptr : &controls[i]);
            }
        }
        lilv_node_free (atomPort);
        lilv_node_free (audioPort);
        lilv_node_free (inputPort);
        chunkType = urids.map (LV2_ATOM__Chunk);
        // An empty sequence for the plug-in's control input.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        sequence->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
    }

    ~PortHost()
    {
        if (instance == nullptr)
            return;
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    bool ready() const { return instance != nullptr; }

    // Whether the floats given to the atom ports still hold 0, and what follows them its
    // pattern: a float is no room for a sequence.
    bool plainFloatsUntouched() const
    {
        for (const auto& f : plainFloats)
            if (f.value != 0.0f || std::any_of (f.after.begin(), f.after.end(), [] (auto word) { return word != PlainFloat::pattern; }))
                return false;
        return true;
    }
    float& port (const std::string& symbol) { return controls.at (indexOf.at (symbol)); }
    size_t numPorts() const { return controls.size(); }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    // Runs 'signal' through in blocks, in place.
    void render (juce::AudioBuffer<float>& signal)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, signal.getNumSamples() - start);
            for (int c = 0; c < 2; ++c)
                std::copy_n (signal.getReadPointer (c, start), n, audio[(size_t) c].data());
            runBlock (n);
            for (int c = 0; c < 2; ++c)
                std::copy_n (audio[(size_t) c + 2].data(), n, signal.getWritePointer (c, start));
        }
    }

    // One block of 'n' samples from whatever the audio buffers hold, nothing else.
    void runBlock (int n)
    {
        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        *out = { (uint32_t) (atomCapacity - sizeof (LV2_Atom)), chunkType };
        lilv_instance_run (instance, (uint32_t) n);
    }

    void renderSilence (int samples)
    {
        juce::AudioBuffer<float> silence (2, samples);
        silence.clear();
        render (silence);
    }

    // Restores a state as hosts do (the plug-in's restore(), then each port value), and
    // records the type each port value came as.
    void restore (const LilvState* state)
    {
        valueTypes.clear();
        lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
    }

    bool restorePreset (int index)
    {
        auto* uri = lilv_new_uri (world, (std::string (SKARNEL_LV2_URI) + ":preset" + std::to_string (index + 1)).c_str());
        lilv_world_load_resource (world, uri);
        auto* state = lilv_state_new_from_world (world, &urids.mapFeature, uri);
        lilv_node_free (uri);
        if (state == nullptr)
            return false;
        restore (state);
        lilv_state_free (state);
        return true;
    }

    // The state as a host saves it with a session: the plug-in's properties and every input
    // control port's value.
    LilvState* save()
    {
        return lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                             getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    std::map<std::string, std::string> valueTypes; // by port symbol, from the last restore
    UridMap& urids = hostUrids();

private:
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<PortHost*> (self);
        host.valueTypes[symbol] = host.urids.unmap (type) != nullptr ? host.urids.unmap (type) : "?";
        if (type == host.urids.map (LV2_ATOM__Float) && size == sizeof (float))
            host.port (symbol) = *static_cast<const float*> (value);
    }

    static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& host = *static_cast<PortHost*> (self);
        *size = sizeof (float);
        *type = host.urids.map (LV2_ATOM__Float);
        return &host.port (symbol);
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    bool active = false;
    LV2_URID chunkType = 0;
    int32_t maxBlock = blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    const AtomPorts atomPorts;
    struct PlainFloat
    {
        static constexpr uint32_t pattern = 0xa5a5a5a5u;
        float value = 0.0f;
        std::array<uint32_t, 8> after { pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern };
    };
    std::array<PlainFloat, 2> plainFloats;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit aligned, as atoms need
    std::map<std::string, uint32_t> indexOf;
};

class Lv2Ports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = lilv_world_new();
        const auto bundleUri = juce::URL (juce::File (SKARNEL_LV2_BUNDLE)).toString (false) + "/";
        auto* bundleNode = lilv_new_uri (world, bundleUri.toRawUTF8());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);
        auto* uriNode = lilv_new_uri (world, SKARNEL_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        ASSERT_NE (plugin, nullptr) << "the bundle does not declare the plug-in";
    }
    void TearDown() override { lilv_world_free (world); }

    // The renderer's output for the test signal with the given arguments.
    static juce::AudioBuffer<float> renderer (const juce::StringArray& arguments)
    {
        const auto input = testSignal();
        juce::TemporaryFile inFile (".wav"), outFile (".wav");
        {
            auto stream = inFile.getFile().createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (input, 0, length);
        }
        juce::StringArray command { SKARNEL_RENDER_BINARY, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(),
                                    "--force", "--block", juce::String (blockSize) };
        command.addArray (arguments);
        juce::ChildProcess child;
        EXPECT_TRUE (child.start (command));
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (outFile.getFile()));
        juce::AudioBuffer<float> result (2, length);
        result.clear();
        if (reader != nullptr)
            reader->read (&result, 0, length, 0, true, true);
        return result;
    }

    static juce::AudioBuffer<float> played (PortHost& host)
    {
        auto signal = testSignal();
        host.render (signal);
        return signal;
    }

    // Index of the first sample that differs, or -1.
    static int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                if (std::memcmp (a.getReadPointer (c, i), b.getReadPointer (c, i), sizeof (float)) != 0)
                    return i;
        return -1;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};
} // namespace

TEST_F (Lv2Ports, TheDefaultsPlayTheFirstProgramWhetherOrNotTheHostConnectsTheParameters)
{
    const auto expected = renderer ({});
    EXPECT_GT (expected.getRMSLevel (0, 0, length), 0.01f);
    for (const auto connected : { true, false })
    {
        PortHost host (world, plugin, connected);
        ASSERT_TRUE (host.ready());
        EXPECT_EQ (host.numPorts(), 9u + skarnel::expected::numParameters + 1u);
        EXPECT_EQ (host.port ("program"), 0.0f);
        host.activate();
        EXPECT_EQ (firstDifference (played (host), expected), -1) << (connected ? "connected" : "parameter ports unconnected");
    }
}

TEST_F (Lv2Ports, AHostThatOffersNoFeatureAndNoAtomBufferHearsTheSame)
{
    // The Turtle requires no feature and lets hosts leave the atom ports alone: simple hosts
    // (lv2apply, lv2bench) instantiate with no feature and give those ports nothing or a
    // float. The plug-in plays the same, writes nothing there, and saves no state of its own.
    struct Case
    {
        bool features;
        AtomPorts atoms;
        const char* what;
    };
    const Case cases[] = {
        { true, AtomPorts::unconnected, "every feature, atom ports unconnected" },
        { false, AtomPorts::unconnected, "no feature, atom ports unconnected" },
        { false, AtomPorts::plainFloat, "no feature, a float on each atom port (lv2apply)" },
    };
    const auto expected = renderer ({});
    for (const auto& c : cases)
    {
        PortHost host (world, plugin, true, c.features, c.atoms);
        ASSERT_TRUE (host.ready()) << c.what;
        host.activate();
        EXPECT_EQ (firstDifference (played (host), expected), -1) << c.what;
        EXPECT_TRUE (host.plainFloatsUntouched()) << c.what;
        auto* state = host.save();
        ASSERT_NE (state, nullptr) << c.what;
        lilv_state_free (state);
    }
}

TEST_F (Lv2Ports, EachPresetSetsEveryPortAsAFloatAndPlaysAsTheRenderersPreset)
{
    for (int n = 0; n < skarnel::expected::numPresets; ++n)
    {
        PortHost host (world, plugin);
        ASSERT_TRUE (host.ready());
        ASSERT_TRUE (host.restorePreset (n)) << n;

        EXPECT_EQ (host.valueTypes.size(), (size_t) skarnel::expected::numParameters + 1) << n;
        for (const auto& [symbol, type] : host.valueTypes)
            EXPECT_EQ (type, LV2_ATOM__Float) << "preset " << n << ", " << symbol;

        const auto& preset = skarnel::expected::presets[n];
        const std::pair<const char*, float> values[] = {
            { "tubeAmount", preset.tube }, { "mechAmount", preset.mech }, { "filterCutoff", preset.cutoff },
            { "filterReso", preset.reso }, { "compAmount", preset.comp }, { "phatMode", preset.phat ? 1.0f : 0.0f },
            { "distEnable", preset.dist ? 1.0f : 0.0f }, { "filterEnable", preset.filter ? 1.0f : 0.0f },
            { "compEnable", preset.compOn ? 1.0f : 0.0f }, { "masterVolume", preset.master }, { "dryWet", preset.mix },
        };
        for (const auto& [symbol, value] : values)
            EXPECT_EQ (host.port (symbol), value) << "preset " << n << ", " << symbol;
        EXPECT_EQ (host.port ("program"), (float) n);

        host.activate();
        EXPECT_EQ (firstDifference (played (host), renderer ({ "--preset", juce::String (n) })), -1) << "preset " << n;
    }
}

TEST_F (Lv2Ports, ASavedStateRestoredIntoANewInstancePlaysTheSame)
{
    struct Case
    {
        int preset;
        const char* symbol;
        float value;
    };
    // A switch off, the cutoff off its grid, Master, Mix.
    const Case cases[] = { { 4, "distEnable", 0.0f }, { 9, "filterCutoff", 1234.56f }, { 16, "masterVolume", -9.0f }, { 2, "dryWet", 0.4f } };
    for (const auto& c : cases)
    {
        const auto expected = renderer ({ "--preset", juce::String (c.preset), "--set", juce::String (c.symbol) + "=" + juce::String (c.value) });

        PortHost first (world, plugin);
        ASSERT_TRUE (first.ready());
        ASSERT_TRUE (first.restorePreset (c.preset));
        first.port (c.symbol) = c.value;
        first.activate();
        EXPECT_EQ (firstDifference (played (first), expected), -1) << c.symbol;

        auto* state = first.save();
        ASSERT_NE (state, nullptr);
        PortHost second (world, plugin);
        ASSERT_TRUE (second.ready());
        second.restore (state);
        lilv_state_free (state);
        for (const auto& param : skarnel::expected::parameters)
            EXPECT_EQ (second.port (param.id), first.port (param.id)) << c.symbol << ": " << param.id;
        EXPECT_EQ (second.port ("program"), (float) c.preset);
        second.activate();
        EXPECT_EQ (firstDifference (played (second), expected), -1) << c.symbol << " after the restore";
    }
}

TEST_F (Lv2Ports, DisabledPlaysAsTheRenderersBypass)
{
    PortHost host (world, plugin);
    ASSERT_TRUE (host.ready());
    host.port ("enabled") = 0.0f;
    host.activate();
    host.renderSilence ((int) sampleRate / 5); // longer than the bypass fade, as the renderer primes
    const auto expected = renderer ({ "--bypass" });
    EXPECT_EQ (firstDifference (played (host), expected), -1);
    EXPECT_NE (firstDifference (expected, renderer ({})), -1) << "the bypass changes nothing: the test shows nothing";
}

TEST_F (Lv2Ports, APortThatIsNotANumberKeepsTheLastValue)
{
    // Two instances set alike; one is given NaN and infinities on the way, which it ignores.
    PortHost steady (world, plugin), disturbed (world, plugin);
    ASSERT_TRUE (steady.ready() && disturbed.ready());
    for (auto* host : { &steady, &disturbed })
    {
        host->port ("masterVolume") = -9.0f;
        host->port ("filterEnable") = 1.0f;
        host->activate();
        host->renderSilence (blockSize);
    }
    disturbed.port ("masterVolume") = std::numeric_limits<float>::quiet_NaN();
    disturbed.port ("filterCutoff") = std::numeric_limits<float>::infinity();
    disturbed.port ("dryWet") = -std::numeric_limits<float>::infinity();
    disturbed.renderSilence (blockSize);
    steady.renderSilence (blockSize);
    const auto a = played (steady), b = played (disturbed);
    EXPECT_GT (a.getRMSLevel (0, 0, length), 0.01f);
    EXPECT_EQ (firstDifference (a, b), -1);

    // The port's next number counts again.
    disturbed.port ("masterVolume") = -3.0f;
    EXPECT_NE (firstDifference (played (disturbed), played (steady)), -1);
}

TEST_F (Lv2Ports, RunNeitherAllocatesNorLocksNorCallsTheSystem)
{
    if (! skarnel::test::RealtimeWatch::available())
        GTEST_SKIP() << "sanitizer builds replace the allocator; the Release build runs this";

    PortHost host (world, plugin);
    ASSERT_TRUE (host.ready());
    host.activate();
    // The ports the blocks change, looked up before the watch starts.
    std::vector<float*> ports;
    for (const auto& param : skarnel::expected::parameters)
        ports.push_back (&host.port (param.id));
    auto* enabled = &host.port ("enabled");
    auto* program = &host.port ("program");
    juce::Random random (5);
    int blocks = 0, allocations = -1, locks = -1, syscalls = -1;
    const auto oneBlock = [&] (int block) {
        auto& value = *ports[(size_t) random.nextInt ((int) ports.size())];
        value = block % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : random.nextFloat() * 2.0f - 0.5f;
        *enabled = (block / 200) % 2 == 0 ? 1.0f : 0.0f;
        *program = (float) (block % skarnel::expected::numPresets);
        host.runBlock (1 + random.nextInt (blockSize));
    };
    const auto trapped = skarnel::test::runWithSyscallTrap (
        [&] {
            skarnel::test::RealtimeWatch watch;
            for (int block = 1; block <= 2000; ++block, ++blocks)
                oneBlock (block);
            allocations = watch.allocations();
            locks = watch.locks();
            syscalls = watch.syscalls();
        },
        [&] { oneBlock (0); });
    EXPECT_TRUE (trapped) << "the kernel refused the system-call filter";
    EXPECT_EQ (blocks, 2000);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (syscalls, 0);
}

TEST_F (Lv2Ports, AStateSavedByThePropertyBasedBuildLeavesThePortsAndPlaysTheFirstProgram)
{
    // What Ardour 7.3 saved for an instance of 0.1.5 (parameters kept in the plug-in's own
    // state, not on ports) on "Fuzz Filter" with Master at -6 dB. Restored as hosts do, it
    // brings no port values, and nothing but the ports decides what plays.
    const auto fixture = juce::File (SKARNEL_TEST_FIXTURES).getChildFile ("lv2-state-saved-by-0.1.5.ttl");
    ASSERT_TRUE (fixture.existsAsFile());
    PortHost host (world, plugin);
    ASSERT_TRUE (host.ready());
    auto* state = lilv_state_new_from_file (world, &host.urids.mapFeature, nullptr, fixture.getFullPathName().toRawUTF8());
    ASSERT_NE (state, nullptr);
    host.restore (state);
    lilv_state_free (state);
    EXPECT_TRUE (host.valueTypes.empty()) << "the old state set a port";
    EXPECT_EQ (host.port ("masterVolume"), -6.0f) << "the first program's Master, from the Turtle's defaults";
    EXPECT_EQ (host.port ("dryWet"), 1.0f);
    EXPECT_EQ (host.port ("program"), 0.0f);
    host.activate();
    const auto output = played (host);
    EXPECT_EQ (firstDifference (output, renderer ({ "--preset", "0" })), -1);
    EXPECT_NE (firstDifference (output, renderer ({ "--preset", "16", "--set", "masterVolume=-6" })), -1) << "the old settings play";
}
