#include "Render.h"

namespace skarnel::render
{
std::optional<int> findPreset (VorrikProcessor& processor, const juce::String& nameOrIndex)
{
    const auto text = nameOrIndex.trim();
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (text))
            return i;

    if (text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() < 6)
        if (const auto index = text.getIntValue(); index < processor.getNumPrograms())
            return index;

    return std::nullopt;
}

std::optional<juce::String> parseParameterSetting (VorrikProcessor& processor, const juce::String& text,
                                                   std::pair<juce::String, float>& result)
{
    if (! text.containsChar ('='))
        return "expected ID=VALUE, got \"" + text + "\"";

    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter \"" + id + "\" (see --list-params)";

    const auto& range = parameter->getNormalisableRange();
    const auto value = valueText.getDoubleValue();
    const bool isNumber = valueText.isNotEmpty()
                          && valueText.containsOnly ("0123456789.-+eE")
                          && std::isfinite (value);
    if (! isNumber)
        return "value \"" + valueText + "\" for " + id + " is not a number";

    if (value < range.start || value > range.end)
        return "value " + valueText + " for " + id + " is outside its range "
               + juce::String (range.start) + " to " + juce::String (range.end);

    result = { id, (float) value };
    return std::nullopt;
}

void applySettings (VorrikProcessor& processor, const RenderSettings& settings)
{
    if (settings.presetIndex >= 0)
        processor.loadPreset (settings.presetIndex);

    for (const auto& [id, value] : settings.values)
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void renderInPlace (VorrikProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                    const RenderSettings& settings, const std::function<void (double)>& progress)
{
    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, settings.blockSize);
    processor.prepareToPlay (sampleRate, settings.blockSize);

    juce::MidiBuffer midi;
    const auto total = audio.getNumSamples();
    for (int start = 0; start < total; start += settings.blockSize)
    {
        const auto n = juce::jmin (settings.blockSize, total - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        if (settings.bypass)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        if (progress)
            progress ((double) (start + n) / (double) total);
    }
    processor.releaseResources();
}
} // namespace skarnel::render
