#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace skarnel::lv2
{
// The processor the LV2 user interface's parameter tree belongs to. It holds the
// parameters and nothing else: no buses, no audio, no programs. The sound is made by the
// plug-in binary, which the interface reaches only through the host's ports.
class MirrorProcessor final : public juce::AudioProcessor
{
public:
    MirrorProcessor() : juce::AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "Skarnel LV2 interface"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace skarnel::lv2
