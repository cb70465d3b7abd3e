#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ParamIDs
{
const juce::String tubeAmount { "tubeAmount" };
const juce::String mechAmount { "mechAmount" };
const juce::String distEnable { "distEnable" };
const juce::String filterCutoff { "filterCutoff" };
const juce::String filterReso { "filterReso" };
const juce::String filterEnable { "filterEnable" };
const juce::String compAmount { "compAmount" };
const juce::String phatMode { "phatMode" };
const juce::String compEnable { "compEnable" };
const juce::String masterVolume { "masterVolume" };
const juce::String dryWet { "dryWet" };
} // namespace ParamIDs

namespace
{
const juce::Identifier stateType { "VorrikState" };
const juce::Identifier currentPresetProperty { "currentPreset" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramIdProperty { "id" };
const juce::Identifier paramValueProperty { "value" };

constexpr double mixRampSeconds = 0.01;    // master gain and dry/wet
constexpr double bypassRampSeconds = 0.005;
constexpr float outputLimit = 2.0f;
constexpr float switchOnThreshold = 0.5f;
constexpr float defaultMasterDb = 0.0f; // used only when the parameter holds no finite value
constexpr float defaultDryWet = 1.0f;

inline bool isOn (const std::atomic<float>* value) noexcept { return value->load() > switchOnThreshold; }

// Two faults of JUCE 7.0.5 that damaged state text would otherwise reach: getXmlFromBinary
// decodes the text without checking that it is valid UTF-8, and the XML parser then reads
// past the end of a broken multi-byte sequence; and the parser never returns when a
// processing instruction ("<?...?>") inside an element is followed by text. The state
// written here has no processing instruction but the header, so text that is not valid
// UTF-8, or has one after the root element has begun, is refused. Only the bytes
// getXmlFromBinary would decode are looked at; blocks it rejects anyway pass through.
bool stateTextIsSafeToParse (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes <= headerBytes)
        return true;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerBytes;
    const auto length = juce::jmin (sizeInBytes - headerBytes, storedLength);
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    // The parser stops at the first zero byte, so that is where the text ends. Before the
    // root element only the header, comments and declarations ("<?", "<!") may stand.
    const std::string_view view (text, (size_t) (std::find (text, text + length, '\0') - text));
    for (auto tag = view.find ('<'); tag != std::string_view::npos; tag = view.find ('<', tag + 1))
    {
        const auto next = tag + 1 < view.size() ? view[tag + 1] : '\0';
        if (next != '?' && next != '!')
            return view.find ("<?", tag) == std::string_view::npos;
    }
    return true;
}
} // namespace

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VorrikProcessor::createParameterLayout()
{
    struct Row
    {
        const juce::String& id;
        const char* name;
        float start, end, interval, skew, defaultValue;
    };

    // Host order: index 0 first. Switches are float parameters with interval 1.
    const Row rows[] = {
        { ParamIDs::tubeAmount,   "Tube",          0.0f,   1.0f,     0.001f, 1.0f, 0.0f },
        { ParamIDs::mechAmount,   "Mech",          0.0f,   1.0f,     0.001f, 1.0f, 0.0f },
        { ParamIDs::distEnable,   "Distortion On", 0.0f,   1.0f,     1.0f,   1.0f, 1.0f },
        { ParamIDs::filterCutoff, "Cutoff",        20.0f,  20000.0f, 1.0f,   0.3f, 20000.0f },
        { ParamIDs::filterReso,   "Resonance",     0.0f,   1.0f,     0.001f, 1.0f, 0.0f },
        { ParamIDs::filterEnable, "Filter On",     0.0f,   1.0f,     1.0f,   1.0f, 0.0f },
        { ParamIDs::compAmount,   "Comp Amount",   0.0f,   1.0f,     0.001f, 1.0f, 0.0f },
        { ParamIDs::phatMode,     "Phat",          0.0f,   1.0f,     1.0f,   1.0f, 0.0f },
        { ParamIDs::compEnable,   "Compressor On", 0.0f,   1.0f,     1.0f,   1.0f, 1.0f },
        { ParamIDs::masterVolume, "Master",        -24.0f, 12.0f,    0.1f,   1.0f, 0.0f },
        { ParamIDs::dryWet,       "Mix",           0.0f,   1.0f,     0.001f, 1.0f, 1.0f },
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : rows)
    {
        constexpr bool symmetricSkew = false;
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { row.id, 1 },
            row.name,
            juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew, symmetricSkew),
            row.defaultValue));
    }
    return layout;
}

VorrikProcessor::VorrikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout())
{
    tubeAmountValue = apvts.getRawParameterValue (ParamIDs::tubeAmount);
    mechAmountValue = apvts.getRawParameterValue (ParamIDs::mechAmount);
    distEnableValue = apvts.getRawParameterValue (ParamIDs::distEnable);
    filterCutoffValue = apvts.getRawParameterValue (ParamIDs::filterCutoff);
    filterResoValue = apvts.getRawParameterValue (ParamIDs::filterReso);
    filterEnableValue = apvts.getRawParameterValue (ParamIDs::filterEnable);
    compAmountValue = apvts.getRawParameterValue (ParamIDs::compAmount);
    phatModeValue = apvts.getRawParameterValue (ParamIDs::phatMode);
    compEnableValue = apvts.getRawParameterValue (ParamIDs::compEnable);
    masterVolumeValue = apvts.getRawParameterValue (ParamIDs::masterVolume);
    dryWetValue = apvts.getRawParameterValue (ParamIDs::dryWet);

    presets = makeFactoryPresets();
    loadPreset (0);
}

const juce::String VorrikProcessor::getName() const
{
    return "Tavernik Skarnel";
}

bool VorrikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}

juce::AudioProcessorEditor* VorrikProcessor::createEditor()
{
    return new VorrikEditor (*this);
}

//==============================================================================
// Factory presets as host programs

int VorrikProcessor::getNumPrograms()
{
    return (int) presets.size();
}

int VorrikProcessor::getCurrentProgram()
{
    return currentPreset.load();
}

void VorrikProcessor::setCurrentProgram (int index)
{
    loadPreset (index);
}

const juce::String VorrikProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void VorrikProcessor::changeProgramName (int, const juce::String&)
{
    // Factory preset names are fixed.
}

void VorrikProcessor::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentPreset.store (index);
    const auto& preset = presets[(size_t) index];

    const auto apply = [this] (const juce::String& id, float plainValue)
    {
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };
    const auto switchValue = [] (bool on) { return on ? 1.0f : 0.0f; };

    // The record's field order, which is the order hosts see the changes arrive in.
    apply (ParamIDs::tubeAmount, preset.tubeAmount);
    apply (ParamIDs::mechAmount, preset.mechAmount);
    apply (ParamIDs::filterCutoff, preset.filterCutoff);
    apply (ParamIDs::filterReso, preset.filterReso);
    apply (ParamIDs::compAmount, preset.compAmount);
    apply (ParamIDs::phatMode, switchValue (preset.phatMode));
    apply (ParamIDs::distEnable, switchValue (preset.distEnable));
    apply (ParamIDs::filterEnable, switchValue (preset.filterEnable));
    apply (ParamIDs::compEnable, switchValue (preset.compEnable));
    apply (ParamIDs::masterVolume, preset.masterVolume);
    apply (ParamIDs::dryWet, preset.dryWet);
}

//==============================================================================
// Saved state

void VorrikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (currentPresetProperty, currentPreset.load(), nullptr);

    // A parameter can hold a non-finite value only if a host sent one (automation or text
    // such as "nan"). It is saved as its declared default: NaN is no setting to keep, and
    // the XML writer cannot represent it.
    for (auto child : state)
    {
        const auto* value = child.getPropertyPointer (paramValueProperty);
        auto* parameter = apvts.getParameter (child.getProperty (paramIdProperty).toString());
        if (value != nullptr && parameter != nullptr && ! std::isfinite ((double) *value))
            child.setProperty (paramValueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> VorrikProcessor::readStateDocument (const void* data, int sizeInBytes)
{
    if (! stateTextIsSafeToParse (data, sizeInBytes))
        return {};

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return {};

    return xml;
}

void VorrikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    // A parameter the document does not name, or names with a value that is not a finite
    // number, keeps its current value. Left alone, the framework would reset the first to
    // its declared default and set the second to NaN: an older or damaged project would
    // silently lose settings or silence the plug-in.
    const auto currentValueOf = [this] (const juce::String& id) -> std::atomic<float>*
    {
        return apvts.getParameter (id) != nullptr ? apvts.getRawParameterValue (id) : nullptr;
    };

    for (auto child : restored) // every child: the framework reads duplicates too, the last one winning
    {
        const auto* stored = child.getPropertyPointer (paramValueProperty);
        if (stored != nullptr && ! std::isfinite ((double) *stored))
            if (auto* current = currentValueOf (child.getProperty (paramIdProperty).toString()))
                child.setProperty (paramValueProperty, current->load(), nullptr);
    }

    for (auto* parameter : getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
        if (! restored.getChildWithProperty (paramIdProperty, id).isValid())
        {
            juce::ValueTree child (paramType);
            child.setProperty (paramIdProperty, id, nullptr);
            child.setProperty (paramValueProperty, currentValueOf (id)->load(), nullptr);
            restored.appendChild (child, nullptr);
        }
    }

    // Read wide, so that an index too large for an int still clamps to the last preset.
    const auto lastPreset = (juce::int64) juce::jmax (0, getNumPrograms() - 1);
    const auto restoredIndex = (juce::int64) restored.getProperty (currentPresetProperty, 0);
    currentPreset.store ((int) juce::jlimit ((juce::int64) 0, lastPreset, restoredIndex));

    apvts.replaceState (restored);
}

//==============================================================================
// Processing frame

void VorrikProcessor::updateModuleParameters() noexcept
{
    distortion.setParameters (tubeAmountValue->load(), mechAmountValue->load(), isOn (distEnableValue));
    ladder.setParameters (filterCutoffValue->load(), filterResoValue->load(), isOn (filterEnableValue));
    compressor.setParameters (compAmountValue->load(), isOn (phatModeValue), isOn (compEnableValue));
}

void VorrikProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    preparedChannels = getTotalNumOutputChannels() >= 2 ? 2 : 1;

    dryBuffer.setSize (preparedChannels, preparedBlockSize);

    masterGainSmoothed.reset (sampleRate, mixRampSeconds);
    dryWetSmoothed.reset (sampleRate, mixRampSeconds);
    bypassFade.reset (sampleRate, bypassRampSeconds);

    const auto master = masterVolumeValue->load();
    const auto dryWet = dryWetValue->load();
    masterGainSmoothed.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (std::isfinite (master) ? master : defaultMasterDb));
    dryWetSmoothed.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, std::isfinite (dryWet) ? dryWet : defaultDryWet));
    bypassFade.setCurrentAndTargetValue (1.0f);

    updateModuleParameters();
    distortion.prepare (sampleRate, preparedBlockSize, preparedChannels);
    ladder.prepare (sampleRate, preparedBlockSize, preparedChannels);
    compressor.prepare (sampleRate, preparedBlockSize, preparedChannels);
}

void VorrikProcessor::releaseResources()
{
    distortion.reset();
    ladder.reset();
    compressor.reset();
    preparedBlockSize = 0;
    preparedChannels = 0;
}

void VorrikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassed = true;
    processBlock (buffer, midi);
    bypassed = false;
}

void VorrikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples == 0 || numChannels == 0)
        return;

    if (preparedBlockSize <= 0 || numChannels < preparedChannels)
    {
        buffer.clear();
        return;
    }

    for (int c = preparedChannels; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    for (int c = 0; c < preparedChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto n = juce::jmin (numSamples - start, preparedBlockSize);
        // A view of the host's channels: no copy, and no allocation for up to two channels.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), preparedChannels, start, n);
        processSubBlock (block);
    }
}

void VorrikProcessor::processSubBlock (juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();

    bypassFade.setTargetValue (bypassed ? 0.0f : 1.0f);
    updateModuleParameters();
    // A non-finite value (a broken automation point) keeps the current target; in a ramp
    // it would otherwise silence the output until the next prepare.
    if (const auto master = masterVolumeValue->load(); std::isfinite (master))
        masterGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (master));
    if (const auto dryWet = dryWetValue->load(); std::isfinite (dryWet))
        dryWetSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, dryWet));

    for (int c = 0; c < preparedChannels; ++c)
        dryBuffer.copyFrom (c, 0, block, c, 0, n);

    distortion.process (block);
    ladder.process (block);
    compressor.process (block);

    float* out[2] = { block.getWritePointer (0), preparedChannels > 1 ? block.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        const auto g = masterGainSmoothed.getNextValue();
        const auto w = dryWetSmoothed.getNextValue();
        const auto b = bypassFade.getNextValue();
        const auto m = w * b;

        for (int c = 0; c < preparedChannels; ++c)
        {
            const auto d = dryBuffer.getSample (c, i);
            const auto y = out[c][i];
            float mixed;
            if (m == 0.0f)
                mixed = d;
            else if (m == 1.0f)
                mixed = g * y;
            else
                mixed = d + m * (g * y - d);

            // NaN fails both comparisons of jlimit, so it is caught separately.
            out[c][i] = std::isnan (mixed) ? 0.0f : juce::jlimit (-outputLimit, outputLimit, mixed);
        }
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorrikProcessor();
}
