#include "Render.h"
#include "dsp/ProcessingChain.h"

#include <tuple>
#include "Plot.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace skarnel::render
{
namespace
{
// Longer than any fade the plug-in runs when its bypass is engaged.
constexpr double bypassPrimingSeconds = 0.1;

// 'text' as one decimal number, all of it, or nothing. A parse that stops at the first
// character it cannot use would read "0.5.5" as 0.5 and "1-" as 1; the characters allowed
// keep out "nan", "inf" and hexadecimal, which strtod would take too. A number too large
// for a double comes back infinite.
std::optional<double> wholeNumber (const juce::String& text)
{
    const auto bytes = text.toStdString();
    if (bytes.empty() || bytes.find_first_not_of ("0123456789.-+eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (bytes.c_str(), &end);
    if (end != bytes.c_str() + bytes.size())
        return std::nullopt;
    return value;
}

// The plug-in takes a NaN or infinite input sample as silence. The meters and the plot
// are given the input as it takes it, or a few such samples would read as a loudness and
// a true peak of -inf. Returns how many there were.
juce::int64 silenceNonFinite (float* samples, size_t count) noexcept
{
    juce::int64 found = 0;
    for (size_t i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
        {
            samples[i] = 0.0f;
            ++found;
        }
    return found;
}
} // namespace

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
    const auto number = wholeNumber (valueText);
    if (! number)
        return "value \"" + valueText + "\" for " + id + " is not a number";
    const auto value = *number;

    // A number too large for a double (1e400) reads as infinite: outside any range.
    if (! std::isfinite (value) || value < range.start || value > range.end)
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

OutputLevels renderStream (VorrikProcessor& processor, FrameSource& source,
                           const std::function<void (const float*, int)>& write,
                           const RenderSettings& settings, const std::function<void (juce::int64)>& progress,
                           PlotRecorder* plot)
{
    const auto channels = source.channels();
    const auto sampleRate = source.sampleRate();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, settings.blockSize);
    processor.prepareToPlay (sampleRate, settings.blockSize);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (channels, settings.blockSize);

    if (settings.bypass)
    {
        // A host that has the plug-in bypassed from the start has run it bypassed before:
        // by the first sample of the file, the bypass fade is long over.
        const auto primingBlocks = (int) std::ceil (bypassPrimingSeconds * sampleRate / settings.blockSize);
        for (int i = 0; i < primingBlocks; ++i)
        {
            block.clear();
            processor.processBlockBypassed (block, midi);
        }
    }

    std::vector<float> interleaved ((size_t) channels * (size_t) settings.blockSize);
    OutputLevels levels;
    LoudnessOfRender loudness (channels, sampleRate, settings.blockSize);
    for (;;)
    {
        const auto n = source.read (interleaved.data(), settings.blockSize);
        if (n == 0)
            break;

        levels.nonFiniteInput += silenceNonFinite (interleaved.data(), (size_t) n * (size_t) channels);
        loudness.addInput (interleaved.data(), n);
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
        {
            auto* data = block.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                data[i] = interleaved[(size_t) (i * channels + c)];
        }
        if (plot != nullptr)
            plot->addInput (block);

        if (settings.bypass)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        if (plot != nullptr)
            plot->addOutput (block);
        for (int c = 0; c < channels; ++c)
        {
            const auto* data = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const auto magnitude = std::abs (data[i]);
                levels.peak = std::max (levels.peak, magnitude);
                levels.beyondFullScale += magnitude > 1.0f ? 1 : 0;
                levels.atOutputLimit += magnitude >= dsp::ProcessingChain::outputLimit ? 1 : 0;
                interleaved[(size_t) (i * channels + c)] = data[i];
            }
        }

        loudness.addOutput (interleaved.data(), n);
        write (interleaved.data(), n);
        levels.frames += n;
        if (progress)
            progress (levels.frames);
    }
    processor.releaseResources();
    std::tie (levels.input, levels.output) = loudness.finish();
    return levels;
}
} // namespace skarnel::render
