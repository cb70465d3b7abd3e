/*
 * Declares the processor object that a JUCE host drives with audio, program, state and editor
 * calls, and that owns the distortion, ladder and compressor modules. Parameters live in apvts,
 * whose current values JUCE exposes as atomics that the audio thread can read without locking. A
 * host calls prepareToPlay before it streams blocks through processBlock or, while bypassed,
 * through processBlockBypassed.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <vector>

#include "Compressor.h"
#include "Distortion.h"
#include "FactoryPresets.h"
#include "LadderFilter.h"
#include "ParamIDs.h"

class VorrikProcessor : public juce::AudioProcessor
{
public:
    VorrikProcessor();
    ~VorrikProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // These float overrides would hide the base class's double-precision overloads of the same
    // names; the using declarations below keep those visible.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    // Zero tells the host to expect no sound after the input stops.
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

    // The document inside a saved-state block, or nullptr for a block that the restore
    // ignores (damaged, not ours, or text that is not well-formed UTF-8 XML).
    static std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Applies factory preset 'index' through the host-notifying path; out-of-range indices are ignored.
    void loadPreset (int index);

    // Static, so it can run in the constructor's initialiser list while apvts is still unbuilt.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

private:
    void processSubBlock (juce::AudioBuffer<float>& block);
    void updateModuleParameters() noexcept;

    DistortionModule distortion;
    LadderFilter ladder;
    CompressorModule compressor;

    juce::AudioBuffer<float> dryBuffer;
    // Until reset() gives a smoother a ramp length, a new target takes effect at once instead of
    // gliding.
    juce::SmoothedValue<float> masterGainSmoothed { 0.0f };
    juce::SmoothedValue<float> dryWetSmoothed { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f };
    bool bypassed = false;
    // Both sizes are 0 in a newly built processor, before any prepareToPlay.
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    // None of these pointers owns its value, and the defaulted destructor frees nothing. Each
    // starts null, so it must be assigned before the first read through it.
    std::atomic<float>* tubeAmountValue = nullptr;
    std::atomic<float>* mechAmountValue = nullptr;
    std::atomic<float>* distEnableValue = nullptr;
    std::atomic<float>* filterCutoffValue = nullptr;
    std::atomic<float>* filterResoValue = nullptr;
    std::atomic<float>* filterEnableValue = nullptr;
    std::atomic<float>* compAmountValue = nullptr;
    std::atomic<float>* phatModeValue = nullptr;
    std::atomic<float>* compEnableValue = nullptr;
    std::atomic<float>* masterVolumeValue = nullptr;
    std::atomic<float>* dryWetValue = nullptr;

public:
    std::vector<VorrikPreset> presets;

private:
    // Atomic, so one thread can read the index while another changes it.
    std::atomic<int> currentPreset { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorrikProcessor)
};
