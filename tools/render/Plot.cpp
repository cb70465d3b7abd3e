#include "Plot.h"
#include "gui/JuceCompat.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

namespace skarnel::render
{
namespace
{
constexpr int width = 1200, height = 900;
constexpr int fftOrder = 13;
constexpr float minDb = -100.0f, maxDb = 0.0f;
constexpr float minHz = 20.0f, maxHz = 20000.0f;

const juce::Colour background { 0xFF101114 }, grid { 0xFF2A2E36 }, text { 0xFFF4EEE4 };
const juce::Colour inputColour { 0xFF7F8A99 }, outputColour { 0xFFFF991F };

// Average magnitude spectrum in dB of channel 0 (Hann window, half-overlapping frames).
std::vector<float> averageSpectrum (const juce::AudioBuffer<float>& audio)
{
    constexpr int size = 1 << fftOrder;
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> sum (size / 2 + 1, 0.0f), frame (2 * size);
    int frames = 0;

    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2, ++frames)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (audio.getReadPointer (0, start), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += frame[k];
    }

    const auto scale = frames > 0 ? 4.0f / ((float) size * (float) frames) : 0.0f; // a full-scale sine reads 0 dB
    for (auto& s : sum)
        s = juce::Decibels::gainToDecibels (s * scale, minDb);
    return sum;
}

void drawWaveform (juce::Graphics& g, const juce::AudioBuffer<float>& audio, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto samples = audio.getNumSamples();
    if (samples == 0)
        return;
    g.setColour (colour);
    const auto columns = (int) area.getWidth();
    for (int x = 0; x < columns; ++x)
    {
        const auto from = (int) ((int64_t) samples * x / columns);
        const auto to = juce::jmax (from + 1, (int) ((int64_t) samples * (x + 1) / columns));
        const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (0, from), juce::jmin (to, samples) - from);
        const auto toY = [&] (float v) { return area.getCentreY() - juce::jlimit (-1.0f, 1.0f, v / 2.0f) * area.getHeight() * 0.5f; };
        g.drawVerticalLine ((int) area.getX() + x, toY (range.getEnd()), toY (range.getStart()) + 1.0f);
    }
}

float frequencyToX (float hz, juce::Rectangle<float> area)
{
    return area.getX() + area.getWidth() * std::log (hz / minHz) / std::log (maxHz / minHz);
}

void drawSpectrum (juce::Graphics& g, const std::vector<float>& dB, double sampleRate, juce::Rectangle<float> area, juce::Colour colour)
{
    juce::Path path;
    const auto binHz = (float) sampleRate / (float) (1 << fftOrder);
    bool started = false;
    for (size_t k = 1; k < dB.size(); ++k)
    {
        const auto hz = (float) k * binHz;
        if (hz < minHz || hz > maxHz)
            continue;
        const auto x = frequencyToX (hz, area);
        const auto y = juce::jmap (juce::jlimit (minDb, maxDb, dB[k]), minDb, maxDb, area.getBottom(), area.getY());
        if (! started)
            path.startNewSubPath (x, y), started = true;
        else
            path.lineTo (x, y);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
} // namespace

bool writePlot (const juce::File& file, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                double sampleRate, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (text);
    g.setFont (compat::fontOptions (20.0f, juce::Font::bold));
    g.drawText (title, 20, 8, width - 40, 30, juce::Justification::centredLeft);
    g.setFont (compat::fontOptions (13.0f, juce::Font::plain));
    g.setColour (inputColour);
    g.drawText ("input", width - 220, 12, 90, 20, juce::Justification::centredRight);
    g.setColour (outputColour);
    g.drawText ("output", width - 120, 12, 90, 20, juce::Justification::centredRight);

    // Waveforms: +-2 full height (the plug-in's output limit), channel 0.
    const juce::Rectangle<float> wave (60.0f, 50.0f, (float) width - 80.0f, 280.0f);
    g.setColour (grid);
    g.drawRect (wave);
    g.drawHorizontalLine ((int) wave.getCentreY(), wave.getX(), wave.getRight());
    drawWaveform (g, input, wave, inputColour.withAlpha (0.8f));
    drawWaveform (g, output, wave, outputColour.withAlpha (0.7f));
    g.setColour (text);
    g.drawText ("+2", 10, (int) wave.getY(), 45, 16, juce::Justification::centredRight);
    g.drawText ("-2", 10, (int) wave.getBottom() - 16, 45, 16, juce::Justification::centredRight);
    g.drawText (juce::String (input.getNumSamples() / sampleRate, 2) + " s", (int) wave.getRight() - 100, (int) wave.getBottom() + 2, 100, 16, juce::Justification::centredRight);

    // Spectra on a log-frequency axis.
    const juce::Rectangle<float> spectrum (60.0f, 370.0f, (float) width - 80.0f, 480.0f);
    g.setColour (grid);
    g.drawRect (spectrum);
    for (float hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        const auto x = frequencyToX (hz, spectrum);
        g.setColour (grid);
        g.drawVerticalLine ((int) x, spectrum.getY(), spectrum.getBottom());
        g.setColour (text);
        g.drawText (hz >= 1000.0f ? juce::String (hz / 1000.0f) + "k" : juce::String ((int) hz), (int) x - 30, (int) spectrum.getBottom() + 4, 60, 16, juce::Justification::centred);
    }
    for (float db = minDb; db <= maxDb; db += 20.0f)
    {
        const auto y = juce::jmap (db, minDb, maxDb, spectrum.getBottom(), spectrum.getY());
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, spectrum.getX(), spectrum.getRight());
        g.setColour (text);
        g.drawText (juce::String ((int) db) + " dB", 0, (int) y - 8, 55, 16, juce::Justification::centredRight);
    }
    drawSpectrum (g, averageSpectrum (input), sampleRate, spectrum, inputColour);
    drawSpectrum (g, averageSpectrum (output), sampleRate, spectrum, outputColour);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace skarnel::render
