// The built LV2 bundle, loaded through JUCE's own LV2 hosting, renders exactly what the
// processor renders directly (through the offline renderer).
#include "SkarnelIdentity.h"
#include "BundlePaths.h"
#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdlib>

using namespace skarnel::host;

namespace
{
const juce::String pluginUri { SKARNEL_LV2_URI };

// Settings that land on the same plain values through LV2's linear parameter ranges and
// through the renderer's plain values: normalised on the left, plain on the right.
// clang-format off
const struct { const char* id; float normalised; const char* plain; } chosenSettings[] = {
    { "tubeAmount", 0.5f, "0.5" }, { "mechAmount", 0.25f, "0.25" }, { "distEnable", 1.0f, "1" },
    { "filterCutoff", 0.5f, "10010" }, { "filterReso", 0.75f, "0.75" }, { "filterEnable", 1.0f, "1" },
    { "compAmount", 0.5f, "0.5" }, { "phatMode", 1.0f, "1" }, { "compEnable", 1.0f, "1" },
    { "masterVolume", 0.5f, "-6" }, { "dryWet", 0.75f, "0.75" },
};
// clang-format on

struct Setting
{
    const char* id;
    float normalised;
    juce::String plain;
};

// Every parameter's setting: the chosen one, or, for a parameter without one, on for a
// switch and the middle of the range for anything else.
std::vector<Setting> settingsForEveryParameter()
{
    std::vector<Setting> settings;
    for (const auto& parameter : skarnel::expected::parameters)
    {
        Setting setting { parameter.id, 0.5f, juce::String (parameter.start + 0.5f * (parameter.end - parameter.start)) };
        if (parameter.start == 0.0f && parameter.end == 1.0f && parameter.interval == 1.0f)
            setting = { parameter.id, 1.0f, "1" };
        for (const auto& chosen : chosenSettings)
            if (juce::String (chosen.id) == parameter.id)
                setting = { parameter.id, chosen.normalised, chosen.plain };
        settings.push_back (setting);
    }
    return settings;
}
} // namespace

TEST (Lv2Host, RenderEqualsTheProcessorsOwnRender)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256, length = 44100;

    // Only the bundle under test. JUCE's LV2 hosting always scans ~/.lv2 when it starts,
    // and a copy installed there (another build) would win over the bundle here; so
    // home is an empty folder while the format starts up.
    const auto bundleFolder = lv2Bundle().getParentDirectory().getFullPathName();
    juce::TemporaryFile emptyHome;
    ASSERT_TRUE (emptyHome.getFile().createDirectory());
    const juce::String realHome (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    ::setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    juce::LV2PluginFormat format;
    ::setenv ("HOME", realHome.toRawUTF8(), 1);
    format.searchPathsForPlugins (juce::FileSearchPath (bundleFolder), true, false);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginUri);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, SKARNEL_PRODUCT_NAME);
    EXPECT_EQ (types[0]->manufacturerName, SKARNEL_COMPANY_NAME);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    ASSERT_NE (instance, nullptr) << error;
    // JUCE's LV2 hosting lists the parameters in its own order (with a bypass of its own),
    // so they are found by name.
    const auto settings = settingsForEveryParameter();
    std::vector<juce::AudioProcessorParameter*> byIndex;
    for (const auto& parameter : skarnel::expected::parameters)
    {
        juce::AudioProcessorParameter* found = nullptr;
        for (auto* p : instance->getParameters())
            if (p->getName (100) == parameter.name)
                found = p;
        ASSERT_NE (found, nullptr) << parameter.name;
        byIndex.push_back (found);
    }

    // The input, as a file for the renderer and as a buffer for the host.
    juce::TemporaryFile inFile (".wav"), outFile (".wav");
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, 0.7f * std::sin (0.02f * (float) i * (1.0f + 0.3f * (float) c)) * std::sin (0.0003f * (float) i));
    {
        auto stream = inFile.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (input, 0, length);
    }

    juce::StringArray command { SKARNEL_RENDER_BINARY, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(), "--force", "--block", juce::String (block) };
    for (const auto& s : settings)
        command.addArray ({ "--set", juce::String (s.id) + "=" + s.plain });
    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (command));
    const auto rendererOutput = renderer.readAllProcessOutput();
    ASSERT_EQ (renderer.getExitCode(), 0u) << rendererOutput;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (outFile.getFile()));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> expected (2, length);
    reader->read (&expected, 0, length, 0, true, true);

    // LV2 delivers parameter changes with the next run(): let them arrive and their ramps
    // settle over silence (which leaves every filter state at zero), so that both renders
    // start from the same settled values.
    instance->prepareToPlay (rate, block);
    for (size_t i = 0; i < byIndex.size(); ++i)
        byIndex[i]->setValueNotifyingHost (settings[i].normalised);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> warmUp (2, block);
    for (int i = 0; i < 40; ++i)
    {
        warmUp.clear();
        instance->processBlock (warmUp, midi);
    }

    auto rendered = input;
    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> view (rendered.getArrayOfWritePointers(), 2, start, juce::jmin (block, length - start));
        instance->processBlock (view, midi);
    }
    instance->releaseResources();

    EXPECT_GT (expected.getRMSLevel (0, 0, length), 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << c << ":" << i;
}
