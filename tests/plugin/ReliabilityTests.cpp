// Hostile and unusual use: lifecycle cycles, decays into silence, bad parameter values.
#include "TestHelpers.h"
#include "state/StateCodec.h"

#include <cmath>

using namespace skarnel;
using namespace skarnel::test;

namespace
{
bool allFiniteAndLimited (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (const auto s = b.getSample (c, i); ! std::isfinite (s) || std::abs (s) > 2.0f)
                return false;
    return true;
}
} // namespace

TEST (Lifecycle, PrepareReleaseCyclesAtEveryRateAndBlockSize)
{
    VorrikProcessor processor;
    processor.loadPreset (19);
    juce::MidiBuffer midi;
    juce::Random random (5);

    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 2, 3, 17, 64, 512, 1000, 4096 })
            for (bool mono : { false, true })
            {
                setMono (processor, mono);
                processor.prepareToPlay (rate, block);
                const auto channels = mono ? 1 : 2;
                for (int call = 0; call < 3; ++call)
                {
                    // Shorter, equal and longer than prepared, and extra channels now and then.
                    const auto n = juce::jmax (1, (int) ((float) block * (0.5f + random.nextFloat())));
                    juce::AudioBuffer<float> buffer (channels + (call == 2 ? 1 : 0), juce::jmin (n, 8192));
                    fillSine (buffer, rate, 440.0, 1.2f);
                    processor.processBlock (buffer, midi);
                    ASSERT_TRUE (allFiniteAndLimited (buffer)) << rate << " Hz, block " << block << (mono ? " mono" : " stereo");
                }
                processor.releaseResources();

                juce::AudioBuffer<float> afterRelease (channels, 64);
                fillSine (afterRelease, rate, 440.0, 1.0f);
                processor.processBlock (afterRelease, midi);
                ASSERT_EQ (afterRelease.getMagnitude (0, 64), 0.0f);
            }
}

TEST (Lifecycle, NoSubnormalOutputAfterALoudPassageDecays)
{
    for (int preset : { 0, 5, 6, 16, 19, 21 })
    {
        VorrikProcessor processor;
        processor.loadPreset (preset);
        processor.prepareToPlay (44100.0, 512);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);

        for (int i = 0; i < 40; ++i)
        {
            fillSine (block, 44100.0, 80.0 + 40.0 * i, 1.9f, i * 512);
            processor.processBlock (block, midi);
        }
        int subnormals = 0;
        float tailPeak = 0.0f;
        for (int i = 0; i < 20 * 86; ++i) // twenty seconds of silence
        {
            block.clear();
            processor.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 512; ++s)
                {
                    subnormals += std::fpclassify (block.getSample (c, s)) == FP_SUBNORMAL ? 1 : 0;
                    if (i > 20 * 86 - 10)
                        tailPeak = juce::jmax (tailPeak, std::abs (block.getSample (c, s)));
                }
        }
        EXPECT_EQ (subnormals, 0) << "preset " << preset;
        // Float filters may keep a tiny limit cycle instead of reaching exact zero; it must be inaudible.
        EXPECT_LT (tailPeak, 1.0e-6f) << "preset " << preset;
    }
}

TEST (HostileValues, NonFiniteParameterValuesNeverSilenceTheChainForGood)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (int index = 0; index < (int) numParameters; ++index)
        for (float bad : { nan, inf, -inf })
        {
            VorrikProcessor processor;
            setNeutral (processor);
            setParam (processor, ParamIDs::tubeAmount, 0.5f);
            setParam (processor, ParamIDs::distEnable, 1.0f);
            processor.prepareToPlay (48000.0, 256);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> block (2, 256);

            auto* param = processor.getParameters()[index];
            const auto good = param->getValue();
            param->setValueNotifyingHost (bad);
            for (int i = 0; i < 8; ++i)
            {
                fillSine (block, 48000.0, 300.0, 0.5f, i * 256);
                processor.processBlock (block, midi);
                ASSERT_TRUE (allFiniteAndLimited (block));
            }

            // The saved state holds only numbers (the declared default stands in for the bad value).
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr);
            for (auto* child : xml->getChildIterator())
                ASSERT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");

            // One good value later the chain is back to normal, not stuck on a NaN ramp.
            param->setValueNotifyingHost (good);
            for (int i = 0; i < 8; ++i)
            {
                fillSine (block, 48000.0, 300.0, 0.5f, i * 256);
                processor.processBlock (block, midi);
            }
            EXPECT_GT (block.getRMSLevel (0, 0, 256), 0.05f) << "parameter " << index << " value " << bad;
        }
}

TEST (HostileValues, ParameterTextFromTheHostNeverBreaksAudioOrState)
{
    // Text is parsed by the framework's default, which reads "nan" as a NaN value; whatever
    // comes of a text, setting it must not break the audio or the saved state.
    const char* texts[] = { "", "abc", "nan", "NaN", "inf", "-inf", "1e999", "-1e30", "3.5.6", "12 dB", "  7  ", "0x10" };
    VorrikProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 128);

    for (auto* param : processor.getParameters())
        for (const char* text : texts)
        {
            param->setValueNotifyingHost (param->getValueForText (text));
            fillSine (block, 48000.0, 220.0, 0.8f);
            processor.processBlock (block, midi);
            ASSERT_TRUE (allFiniteAndLimited (block)) << param->getName (20) << " \"" << text << "\"";

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            VorrikProcessor restored;
            restored.setStateInformation (saved.getData(), (int) saved.getSize());
            for (auto* p : restored.getParameters())
                ASSERT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f)
                    << param->getName (20) << " \"" << text << "\"";
        }

    // Plain numbers in text are clamped into the range.
    auto* master = processor.apvts.getParameter (ParamIDs::masterVolume);
    EXPECT_EQ (master->getValueForText ("-1e30"), 0.0f);
    EXPECT_EQ (master->getValueForText ("1e999"), 1.0f);
}

TEST (HostileValues, DamagedStateCorpusReplays)
{
    // The fuzzer's starting corpus: real blocks and hand-damaged ones.
    const auto files = juce::File (SKARNEL_STATE_CORPUS).findChildFiles (juce::File::findFiles, false);
    ASSERT_GT (files.size(), 5);
    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        VorrikProcessor processor;
        processor.loadPreset (9);
        juce::MemoryBlock before;
        processor.getStateInformation (before);

        processor.setStateInformation (data.getData(), (int) data.getSize());
        for (auto* param : processor.getParameters())
            ASSERT_TRUE (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f) << file.getFileName();
        ASSERT_TRUE (juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms())) << file.getFileName();

        const bool accepted = statecodec::readDocument (data.getData(), (int) data.getSize()) != nullptr;
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        if (! accepted)
        {
            EXPECT_EQ (after, before) << file.getFileName() << " was rejected but changed the state";
        }
        EXPECT_EQ (accepted, file.getFileName().startsWith ("accepted-")) << file.getFileName();
    }
}
