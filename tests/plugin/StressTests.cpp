// Several threads at once, as a DAW drives the plug-in: audio on one thread while others
// automate, switch programs, save and restore state, and an editor polls on the message
// thread. Run in the ordinary build and under ThreadSanitizer.
#include "gui/PluginEditor.h"
#include "TestHelpers.h"

#include <atomic>
#include <iterator>
#include <thread>

using namespace skarnel;
using namespace skarnel::gui;

using namespace skarnel::test;

namespace
{
constexpr double fs = 48000.0;
constexpr int preparedBlock = 256;
constexpr int runMilliseconds = 3000;
// The audio thread must have run this many blocks alongside the others, however busy the
// machine is: the run goes on past its planned length until it has (up to the test deadline).
constexpr int minimumBlocks = 100;
} // namespace

TEST (Stress, EverythingAtOnceStaysFiniteAndLosesNothing)
{
    VorrikProcessor processor;
    processor.prepareToPlay (fs, preparedBlock);

    std::atomic<bool> stop { false };
    std::atomic<int> badSamples { 0 }, blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> storage (2, 4 * preparedBlock);
        juce::MidiBuffer midi;
        juce::Random random (1);
        int phase = 0;
        while (! stop)
        {
            // Block sizes up to and beyond the prepared size, now and then bypassed.
            const auto n = 1 + random.nextInt (3 * preparedBlock);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, 1.5f * std::sin (0.01f * (float) (phase + i) * (1.0f + (float) c)));
            phase += n;
            if (random.nextInt (10) == 0)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (const auto s = block.getSample (c, i); ! std::isfinite (s) || std::abs (s) > 2.0f)
                        ++badSamples;
            ++blocks;
        }
    });

    std::thread automation ([&] {
        juce::Random random (2);
        auto& params = processor.getParameters();
        while (! stop)
            for (auto* p : params)
                p->setValueNotifyingHost (random.nextFloat());
    });

    std::thread programs ([&] {
        juce::Random random (3);
        const auto numPrograms = processor.getNumPrograms();
        while (! stop)
        {
            processor.setCurrentProgram (random.nextInt (numPrograms));
            // One index below the bank and one past it too, which must be refused.
            processor.loadPreset (random.nextInt (numPrograms + 2) - 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread state ([&] {
        while (! stop)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    {
        // The editor lives on this (the message) thread, its 50 ms poll running.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) runMilliseconds;
        waitUntil ([&] { return juce::Time::getMillisecondCounter() >= end && blocks.load() > minimumBlocks; },
                   [&] {
                       runMessageLoopFor (20);
                       editor->setSize (416 + (int) (juce::Time::getMillisecondCounter() % 300), 512);
                   });
    }

    stop = true;
    for (auto* t : { &audio, &automation, &programs, &state })
        t->join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (blocks.load(), minimumBlocks) << "the audio thread hardly ran before the deadline";

    // Quiet again: the last values set and the last preset loaded are what gets saved.
    processor.loadPreset (7);
    // Every parameter gets one; a parameter past the end of the list starts it over.
    const float finalValues[] = { 0.25f, 0.5f, 1.0f, 0.75f, 0.125f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.625f };
    auto& params = processor.getParameters();
    for (int i = 0; i < (int) numParameters; ++i)
        params[i]->setValueNotifyingHost (finalValues[(size_t) i % std::size (finalValues)]);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    VorrikProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded.getCurrentProgram(), 7);
    for (int i = 0; i < (int) numParameters; ++i)
        EXPECT_FLOAT_EQ (reloaded.getParameters()[i]->getValue(), params[i]->getValue()) << i;
}
