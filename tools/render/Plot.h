#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace skarnel::render
{
// Collects what the plot shows while a render streams by, and nothing more: a min/max
// envelope that halves its resolution whenever it fills (so any length fits in a fixed
// number of columns), an averaged spectrum, and the peak and RMS of input and output.
class PlotRecorder
{
public:
    static constexpr int fftOrder = 13; // 8192-point frames
    static constexpr int fftSize = 1 << fftOrder;

    PlotRecorder (int channels, double sampleRate);

    void addInput (const juce::AudioBuffer<float>& block) { input.add (block); }
    void addOutput (const juce::AudioBuffer<float>& block) { output.add (block); }

    // The picture as PNG bytes: waveforms on a time axis with a full-scale line, spectra up
    // to the file's Nyquist frequency, levels, 'title', and 'note' under the levels.
    juce::MemoryBlock renderPng (const juce::String& title, const juce::String& note = {}) const;

    struct Track
    {
        Track (int channels);
        void add (const juce::AudioBuffer<float>& block);
        void addSpectrumFrame (int channel);

        // Envelope: each bucket holds the lowest and highest sample of 'span' frames.
        std::vector<juce::Range<float>> buckets;
        juce::Range<float> current;
        juce::int64 span = 1, inCurrent = 0;

        // Spectrum: per channel, the last fftSize samples; summed magnitudes of every frame.
        std::vector<std::vector<float>> history;
        std::vector<double> magnitudeSum;
        int sinceLastFrame = 0, filled = 0, writeIndex = 0;
        juce::int64 spectrumFrames = 0;

        double sumOfSquares = 0.0;
        float peak = 0.0f;
        juce::int64 samples = 0, frames = 0;
    };

private:
    void drawHeading (juce::Graphics& g, const juce::String& title, const juce::String& note, const Track& in, const Track& out) const;
    void drawWaveforms (juce::Graphics& g, const Track& in, const Track& out) const;
    void drawSpectra (juce::Graphics& g, const Track& in, const Track& out) const;
    void drawLegend (juce::Graphics& g, const Track& in) const;

    int numChannels;
    double rate;
    Track input, output;
};
} // namespace skarnel::render
