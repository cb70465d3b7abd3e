// Programs, state and the editor through JUCE's VST3 hosting of the built bundle.
#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <atomic>
#include <thread>

using namespace skarnel::host;

namespace
{

// Drives program changes, a state round trip and the editor, comparing two views of the plug-in:
// the normalised values held by the host's parameters, gathered here in table order, and the
// values and program in the plug-in's own state. The two can disagree for a while, because changes
// travel through processed blocks and the message thread. So the tests make a change, process and
// pump, and wait for a condition where delivery may lag before they compare.
std::vector<float> hostValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (int i = 0; i < skarnel::expected::numParameters; ++i)
        values.push_back (parameterAt (instance, i).getValue());
    return values;
}

// Whether the plug-in runs the given program, waiting for the host's message thread to
// deliver the program change.
bool runsProgram (juce::AudioPluginInstance& instance, int program)
{
    // The state is read afresh on each poll; a copy taken before the wait would never show the
    // change.
    return pumpMessagesUntil ([&] { return readPluginState (instance).currentPreset == program; });
}
} // namespace

TEST (Vst3Programs, HostListsAndSwitchesTheFactoryPresets)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 32);
    ASSERT_EQ (instance->getNumPrograms(), skarnel::expected::numPresets);
    for (int i = 0; i < skarnel::expected::numPresets; ++i)
        EXPECT_EQ (instance->getProgramName (i), skarnel::expected::presets[i].name) << i;

    instance->setCurrentProgram (16); // "Fuzz Filter": mix 0.27, master 0 dB
    processAndPump (*instance);
    ASSERT_TRUE (runsProgram (*instance, 16)) << "waited for the plug-in to run program 16";
    EXPECT_EQ (instance->getCurrentProgram(), 16);
    auto state = readPluginState (*instance);
    EXPECT_EQ (state.currentPreset, 16);
    EXPECT_NEAR (state.values["dryWet"], 0.27, 1.0e-6);
    EXPECT_NEAR (state.values["masterVolume"], 0.0, 1.0e-6);
    EXPECT_NEAR (state.values["filterCutoff"], 1051.0, 1.0e-6);

    instance->setCurrentProgram (8); // "Tube Warmth": compressor off, amount 0
    processAndPump (*instance);
    ASSERT_TRUE (runsProgram (*instance, 8)) << "waited for the plug-in to run program 8";
    state = readPluginState (*instance);
    EXPECT_EQ (state.currentPreset, 8);
    EXPECT_EQ (state.values["compEnable"], 0.0);
    EXPECT_EQ (state.values["compAmount"], 0.0);
}

TEST (Vst3Programs, SavedStateBringsBackEveryValueAndTheProgram)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 32);
    // The edits go on top of a chosen program, so the saved state has to carry both the program
    // number and values of its own.
    instance->setCurrentProgram (12);
    processAndPump (*instance);
    ASSERT_TRUE (runsProgram (*instance, 12)) << "waited for the plug-in to run program 12";
    // Values on each parameter's grid, so that what the host holds survives the round trip
    // exactly; a parameter beyond these gets a quarter of its range, on its grid.
    const float edits[] = { 0.11f, 0.22f, 0.0f, 0.5f, 0.44f, 1.0f, 0.55f, 0.0f, 1.0f, 0.25f, 0.66f };
    for (int i = 0; i < skarnel::expected::numParameters; ++i)
    {
        const auto& p = skarnel::expected::parameters[i];
        // Snaps a quarter of the range to a whole number of steps, then expresses it as a
        // proportion. With a range of 0 to 10 and a step of 1, 2.5 rounds to 3 and gives 0.3.
        // Raising that to the skew turns it into the host's normalised value: 0.3 stays 0.3 at
        // skew 1 and becomes about 0.548 at skew 0.5.
        const auto quarter = std::round (0.25f * (p.end - p.start) / p.interval) * p.interval / (p.end - p.start);
        setHostParameter (*instance, i, i < (int) std::size (edits) ? edits[i] : std::pow (quarter, p.skew));
    }
    processAndPump (*instance);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return std::abs (readPluginState (*instance).values["tubeAmount"] - 0.11) < 1.0e-6; }))
        << "waited for the plug-in to run the host's edits";
    // Both snapshots are taken after the edits have reached the plug-in; everything restored later
    // is measured against them.
    const auto savedHost = hostValues (*instance);
    const auto savedPlugin = readPluginState (*instance);
    // A full count means the whole-map comparisons below cover each expected parameter.
    ASSERT_EQ (savedPlugin.values.size(), std::size (skarnel::expected::parameters));
    EXPECT_NEAR (savedPlugin.values.at ("tubeAmount"), 0.11, 1.0e-6);
    EXPECT_EQ (savedPlugin.currentPreset, 12);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    instance->setCurrentProgram (3);
    processAndPump (*instance);
    ASSERT_TRUE (runsProgram (*instance, 3)) << "waited for the plug-in to run program 3";
    // Proves that the values really moved away from the saved ones; otherwise a restore that did
    // nothing would pass.
    ASSERT_NE (readPluginState (*instance).values, savedPlugin.values);

    instance->setStateInformation (state.getData(), (int) state.getSize());
    processAndPump (*instance);
    EXPECT_EQ (readPluginState (*instance).values, savedPlugin.values);
    EXPECT_EQ (instance->getCurrentProgram(), 12);
    // The host sees the restored values too (they come back snapped to the parameters' steps,
    // e.g. a cutoff request of 0.5 is held as 2002 Hz), once its message thread has them.
    const auto hostMatches = [&] {
        // Reads the host's values again on each poll, since they change only as messages are
        // delivered.
        const auto values = hostValues (*instance);
        for (size_t i = 0; i < values.size(); ++i)
            if (std::abs (values[i] - savedHost[i]) > 1.0e-4f)
                return false;
        return true;
    };
    EXPECT_TRUE (pumpMessagesUntil (hostMatches)) << "waited for the host's parameters to show the restored values";
    // Compared once more, one by one, so that a failure names the parameter.
    const auto restoredHost = hostValues (*instance);
    for (int i = 0; i < skarnel::expected::numParameters; ++i)
        EXPECT_NEAR (restoredHost[(size_t) i], savedHost[(size_t) i], 1.0e-4f) << i;

    // A second instance restores the same block.
    auto other = loadVst3();
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (48000.0, 32);
    // This instance has had no edits or program changes, so the values and the program must come
    // from the block alone.
    other->setStateInformation (state.getData(), (int) state.getSize());
    processAndPump (*other);
    EXPECT_EQ (readPluginState (*other).values, savedPlugin.values);
    EXPECT_EQ (other->getCurrentProgram(), 12);
}

TEST (Vst3Editor, OpensAtDesignSizeAndSurvivesReopeningWhileAudioRuns)
{
    SKARNEL_REQUIRE_DISPLAY();
    auto instance = loadVst3 (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<bool> badSample { false };
    // The thread works on the instance and both flags by reference, so it has to be joined before
    // they go out of scope. Bad samples are only flagged here and checked on the test's own thread
    // at the end.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    block.setSample (c, i, 0.5f * std::sin (0.03f * (float) (n * 256 + i)));
            instance->processBlock (block, midi);
            // The input peaks at 0.5, so 2.0 allows four times that. The finite check is needed
            // separately because a NaN compares false against any limit.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (block.getSample (c, i)) || std::abs (block.getSample (c, i)) > 2.0f)
                        badSample = true;
            ++n;
            // A block lasts about 5.3 ms at 48 kHz, so with a 2 ms pause the blocks can come
            // faster than real time.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        juce::Component window;
        window.setOpaque (true);
        // The window does not take ownership of the editor, which is why it is detached and
        // deleted explicitly below, before the window goes.
        window.addAndMakeVisible (*editor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->getWidth() == 520 && editor->getHeight() == 640; }))
            << "round " << round << ": waited for the editor at its design size, 520 x 640; it is "
            << editor->getWidth() << " x " << editor->getHeight();
        // Selects programs 0, 4, 8, 12 and 16 over the five rounds, all within the 22 available,
        // while the audio thread keeps processing.
        instance->setCurrentProgram (round * 4); // the editor's poll follows while it is open
        pumpMessages (100);                      // (nothing checked: it must only survive this)
        window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        // Lets messages left over from closing run before the next round opens another editor.
        pumpMessages (20);
    }

    // The thread must have finished before resources are released, so that no block is processed
    // after that.
    stop = true;
    audio.join();
    instance->releaseResources();
    EXPECT_FALSE (badSample.load());
}
