#pragma once

#include "dsp/ProcessingChain.h"
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "state/PresetControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <vector>

namespace skarnel
{
// The plug-in as hosts see it: identity, buses, the parameter state, the factory presets
// as programs, and saved state. The sound itself comes from the processing chain, which
// this class feeds with the parameters' current values once per block.
class VorrikProcessor : public juce::AudioProcessor,
                        public PresetControl
{
public:
    VorrikProcessor();
    ~VorrikProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // PresetControl: the factory bank, applied through the host-notifying path.
    int getNumPresets() const override { return (int) presets.size(); }
    juce::String getPresetName (int index) const override;
    int getCurrentPreset() const override { return currentPreset.load(); }
    void loadPreset (int index) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Whether the last block of silence was written by the chain's rest shortcut; for tests.
    bool lastBlockRested() const noexcept { return chain.lastBlockRested(); }

    juce::AudioProcessorValueTreeState apvts;
    const std::vector<VorrikPreset> presets;

private:
    ParameterValues readParameters() const noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    dsp::ProcessingChain chain;
    // The parameters' live plain values, in host order: read without locks or lookups.
    std::array<std::atomic<float>*, numParameters> liveValues {};
    // Each parameter's declared default as the host reports it.
    ParameterValues hostDefaults {};
    std::atomic<int> currentPreset { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorrikProcessor)
};
} // namespace skarnel
