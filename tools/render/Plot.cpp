#include "Plot.h"
#include "gui/JuceCompat.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

namespace skarnel::render
{
namespace
{
constexpr int maxBuckets = 4096; // at least two per column of the widest panel
constexpr int width = 1400, height = 1000;
constexpr float minDb = -120.0f, maxDb = 6.0f;
constexpr float lowestHz = 20.0f;

const juce::Colour background { 0xFF101114 }, grid { 0xFF2A2E36 }, axis { 0xFF8C93A0 }, text { 0xFFF4EEE4 };
const juce::Colour inputColour { 0xFF9FB0C8 }, outputColour { 0xFFFF991F }, fullScaleColour { 0xFFE0484F };

const std::vector<float>& hannWindow()
{
    static const auto table = [] {
        std::vector<float> w (PlotRecorder::fftSize);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (w.data(), w.size(), juce::dsp::WindowingFunction<float>::hann, false);
        return w;
    }();
    return table;
}

juce::dsp::FFT& sharedFft()
{
    static juce::dsp::FFT fft (PlotRecorder::fftOrder);
    return fft;
}

float toDb (double gain)
{
    return juce::Decibels::gainToDecibels ((float) gain, -200.0f);
}

juce::String dbText (double gain)
{
    return gain > 0.0 ? juce::String (toDb (gain), 1) + " dBFS" : juce::String ("silent");
}

// A step of 1, 2 or 5 times a power of ten that gives at most 'most' ticks over 'span'.
double niceStep (double span, int most)
{
    for (double decade = 1.0e-3;; decade *= 10.0)
        for (double m : { 1.0, 2.0, 5.0 })
            if (span / (m * decade) <= most)
                return m * decade;
}

void label (juce::Graphics& g, const juce::String& s, float x, float y, float w, float h, juce::Justification j, juce::Colour c = text)
{
    g.setColour (c);
    g.drawText (s, juce::Rectangle<float> (x, y, w, h), j, false);
}

// The lowest and highest sample of the frames that pixel 'column' of 'columns' covers,
// or nothing where the track has no frames there.
std::optional<juce::Range<float>> envelopeAt (const PlotRecorder::Track& t, int column, int columns)
{
    const auto from = t.frames * column / columns, to = juce::jmax (from + 1, t.frames * (column + 1) / columns);
    std::optional<juce::Range<float>> result;
    for (auto b = from / t.span; b <= (to - 1) / t.span; ++b)
    {
        const auto r = b < (juce::int64) t.buckets.size() ? t.buckets[(size_t) b] : (t.inCurrent > 0 ? t.current : juce::Range<float>());
        if (b >= (juce::int64) t.buckets.size() && t.inCurrent == 0)
            continue;
        result = result ? result->getUnionWith (r) : r;
    }
    return result;
}
} // namespace

PlotRecorder::Track::Track (int channels)
    : history ((size_t) channels, std::vector<float> (fftSize, 0.0f)),
      magnitudeSum (fftSize / 2 + 1, 0.0)
{
    buckets.reserve (maxBuckets);
}

void PlotRecorder::Track::add (const juce::AudioBuffer<float>& block)
{
    const auto channels = juce::jmin (block.getNumChannels(), (int) history.size());
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        auto low = block.getSample (0, i), high = low;
        for (int c = 0; c < channels; ++c)
        {
            const auto v = block.getSample (c, i);
            low = juce::jmin (low, v);
            high = juce::jmax (high, v);
            peak = juce::jmax (peak, std::abs (v));
            sumOfSquares += (double) v * v;
            history[(size_t) c][(size_t) writeIndex] = v;
        }
        writeIndex = (writeIndex + 1) % fftSize;
        current = inCurrent == 0 ? juce::Range<float> (low, high) : current.getUnionWith ({ low, high });
        if (++inCurrent == span)
        {
            buckets.push_back (current);
            inCurrent = 0;
            if ((int) buckets.size() == maxBuckets)
            {
                for (size_t b = 0; b < buckets.size() / 2; ++b)
                    buckets[b] = buckets[2 * b].getUnionWith (buckets[2 * b + 1]);
                buckets.resize (buckets.size() / 2);
                span *= 2;
            }
        }

        filled = juce::jmin (fftSize, filled + 1);
        if (++sinceLastFrame >= fftSize / 2 && filled == fftSize)
        {
            sinceLastFrame = 0;
            for (int c = 0; c < channels; ++c)
                addSpectrumFrame (c);
            ++spectrumFrames;
        }
    }
    frames += block.getNumSamples();
    samples += channels * (juce::int64) block.getNumSamples();
}

void PlotRecorder::Track::addSpectrumFrame (int channel)
{
    // The newest fftSize samples in time order, windowed; a short file is zero-padded.
    std::vector<float> frame (2 * fftSize, 0.0f);
    const auto& ring = history[(size_t) channel];
    const auto oldest = filled == fftSize ? writeIndex : 0;
    for (int k = 0; k < fftSize; ++k)
        frame[(size_t) k] = ring[(size_t) ((oldest + k) % fftSize)] * hannWindow()[(size_t) k];
    sharedFft().performFrequencyOnlyForwardTransform (frame.data());
    for (size_t k = 0; k < magnitudeSum.size(); ++k)
        magnitudeSum[k] += frame[k];
}

PlotRecorder::PlotRecorder (int channels, double sampleRate)
    : numChannels (channels), rate (sampleRate), input (channels), output (channels)
{
}

juce::MemoryBlock PlotRecorder::renderPng (const juce::String& title, const juce::String& note) const
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // A file shorter than one analysis frame still gets a (zero-padded) spectrum.
    auto in = input, out = output;
    for (auto* track : { &in, &out })
        if (track->spectrumFrames == 0 && track->frames > 0)
        {
            for (int c = 0; c < numChannels; ++c)
                track->addSpectrumFrame (c);
            track->spectrumFrames = 1;
        }

    drawHeading (g, title, note, in, out);
    drawWaveforms (g, in, out);
    drawSpectra (g, in, out);
    drawLegend (g, in);

    juce::MemoryBlock png;
    juce::MemoryOutputStream stream (png, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    stream.flush();
    return png;
}

void PlotRecorder::drawHeading (juce::Graphics& g, const juce::String& title, const juce::String& note,
                                const Track& in, const Track& out) const
{
    g.setFont (skarnel::compat::fontOptions (20.0f, juce::Font::bold));
    label (g, title, 20, 8, width - 40, 28, juce::Justification::centredLeft);
    g.setFont (skarnel::compat::fontOptions (14.0f, juce::Font::plain));
    const auto levels = [] (const Track& t) {
        const auto rms = t.samples > 0 ? std::sqrt (t.sumOfSquares / (double) t.samples) : 0.0;
        return "peak " + dbText (t.peak) + ", RMS " + dbText (rms);
    };
    label (g, "input (outline): " + levels (in), 20, 38, 640, 20, juce::Justification::centredLeft, inputColour);
    label (g, "output (filled): " + levels (out), 680, 38, 700, 20, juce::Justification::centredLeft, outputColour);
    label (g, note, 20, 58, width - 40, 20, juce::Justification::centredLeft);
}

void PlotRecorder::drawWaveforms (juce::Graphics& g, const Track& in, const Track& out) const
{
    // Waveforms, all channels, on a time axis. Full scale (0 dBFS) is drawn in red; the
    // range grows past it when the audio does.
    const juce::Rectangle<float> wave (90.0f, 90.0f, (float) width - 120.0f, 330.0f);
    const auto seconds = (double) in.frames / rate;
    const auto range = juce::jmax (1.0f, std::ceil (juce::jmax (in.peak, out.peak) * 2.0f) / 2.0f);
    const auto yOf = [&] (float v) { return wave.getCentreY() - juce::jlimit (-1.0f, 1.0f, v / range) * wave.getHeight() * 0.5f; };

    g.setColour (grid);
    g.drawRect (wave);
    const auto timeStep = niceStep (juce::jmax (seconds, 1.0e-3), 10);
    for (double t = 0.0; t <= seconds + 1.0e-9; t += timeStep)
    {
        const auto x = wave.getX() + (float) (t / juce::jmax (seconds, 1.0e-9)) * wave.getWidth();
        g.setColour (grid);
        g.drawVerticalLine ((int) x, wave.getY(), wave.getBottom());
        label (g, juce::String (t, timeStep < 0.01 ? 3 : timeStep < 0.1 ? 2
                                    : timeStep < 1.0                    ? 1
                                                                        : 0),
               x - 40, wave.getBottom() + 4, 80, 16, juce::Justification::centred);
    }
    label (g, "time (s)", wave.getCentreX() - 100, wave.getBottom() + 22, 200, 16, juce::Justification::centred, axis);
    for (float v : { -range, -1.0f, 0.0f, 1.0f, range })
    {
        g.setColour (std::abs (v) == 1.0f ? fullScaleColour : grid);
        g.drawHorizontalLine ((int) yOf (v), wave.getX(), wave.getRight());
        const auto name = std::abs (v) == 1.0f ? juce::String (v > 0 ? "+1 (0 dBFS)" : "-1 (0 dBFS)") : juce::String (v, 1);
        label (g, name, 0, yOf (v) - 8, wave.getX() - 6, 16, juce::Justification::centredRight);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 14.0f, wave.getCentreY()));
        label (g, "amplitude (full scale = 1)", 14.0f - 120.0f, wave.getCentreY() - 8, 240, 16, juce::Justification::centred, axis);
    }

    const auto columns = (int) wave.getWidth();
    g.setColour (outputColour.withAlpha (0.75f));
    for (int x = 0; x < columns && out.frames > 0; ++x)
        if (const auto r = envelopeAt (out, x, columns))
            g.drawVerticalLine ((int) wave.getX() + x, yOf (r->getEnd()), yOf (r->getStart()) + 1.0f);
    juce::Path top, bottom;
    bool started = false;
    for (int x = 0; x < columns && in.frames > 0; ++x)
        if (const auto r = envelopeAt (in, x, columns))
        {
            const auto px = wave.getX() + (float) x;
            if (! started)
            {
                top.startNewSubPath (px, yOf (r->getEnd()));
                bottom.startNewSubPath (px, yOf (r->getStart()));
                started = true;
            }
            top.lineTo (px, yOf (r->getEnd()));
            bottom.lineTo (px, yOf (r->getStart()));
        }
    g.setColour (inputColour);
    g.strokePath (top, juce::PathStrokeType (1.2f));
    g.strokePath (bottom, juce::PathStrokeType (1.2f));
}

void PlotRecorder::drawSpectra (juce::Graphics& g, const Track& in, const Track& out) const
{
    // Averaged spectra from 20 Hz to the file's Nyquist frequency, log axis.
    const juce::Rectangle<float> spectrum (90.0f, 500.0f, (float) width - 120.0f, 400.0f);
    const auto nyquist = (float) rate * 0.5f;
    const auto binHz = (float) rate / (float) fftSize;
    const auto lowHz = juce::jmax (lowestHz, binHz);
    const auto xOfHz = [&] (float hz) { return spectrum.getX() + spectrum.getWidth() * std::log (hz / lowHz) / std::log (nyquist / lowHz); };
    const auto yOfDb = [&] (float db) { return juce::jmap (juce::jlimit (minDb, maxDb, db), minDb, maxDb, spectrum.getBottom(), spectrum.getY()); };

    g.setColour (grid);
    g.drawRect (spectrum);
    for (float decade = 10.0f; decade < nyquist; decade *= 10.0f)
        for (float m : { 1.0f, 2.0f, 5.0f })
        {
            const auto hz = m * decade;
            if (hz < lowHz || xOfHz (hz) > spectrum.getRight() - 50.0f) // leave room for the Nyquist label
                continue;
            g.setColour (grid);
            g.drawVerticalLine ((int) xOfHz (hz), spectrum.getY(), spectrum.getBottom());
            label (g, hz >= 1000.0f ? juce::String (hz / 1000.0f) + "k" : juce::String ((int) hz), xOfHz (hz) - 30, spectrum.getBottom() + 4, 60, 16, juce::Justification::centred);
        }
    label (g, juce::String (nyquist / 1000.0f, 2) + "k", spectrum.getRight() - 60, spectrum.getBottom() + 4, 60, 16, juce::Justification::centredRight);
    label (g, "frequency (Hz), up to the file's Nyquist frequency", spectrum.getCentreX() - 250, spectrum.getBottom() + 22, 500, 16, juce::Justification::centred, axis);
    for (float db = minDb; db <= maxDb; db += 20.0f)
    {
        g.setColour (db == 0.0f ? fullScaleColour : grid);
        g.drawHorizontalLine ((int) yOfDb (db), spectrum.getX(), spectrum.getRight());
        label (g, juce::String ((int) db), 0, yOfDb (db) - 8, spectrum.getX() - 6, 16, juce::Justification::centredRight);
    }
    g.setColour (fullScaleColour);
    g.drawHorizontalLine ((int) yOfDb (0.0f), spectrum.getX(), spectrum.getRight());
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 14.0f, spectrum.getCentreY()));
        label (g, "level (dBFS; a full-scale sine reads 0)", 14.0f - 160.0f, spectrum.getCentreY() - 8, 320, 16, juce::Justification::centred, axis);
    }

    const auto drawSpectrum = [&] (const Track& t, juce::Colour colour) {
        juce::Path path;
        bool begun = false;
        const auto scale = 4.0 / ((double) fftSize * (double) std::max<juce::int64> (1, t.spectrumFrames) * numChannels);
        for (size_t k = 1; k < t.magnitudeSum.size(); ++k)
        {
            const auto hz = (float) k * binHz;
            if (hz < lowHz)
                continue;
            const juce::Point<float> p (xOfHz (hz), yOfDb (toDb (t.magnitudeSum[k] * scale)));
            if (! begun)
                path.startNewSubPath (p), begun = true;
            else
                path.lineTo (p);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.4f));
    };
    drawSpectrum (in, inputColour);
    drawSpectrum (out, outputColour);
}

void PlotRecorder::drawLegend (juce::Graphics& g, const Track& in) const
{
    label (g, "Spectra: the average of " + juce::String (in.spectrumFrames) + " frames of " + juce::String (fftSize) + " samples (Hann window, 50 % overlap), magnitudes averaged over " + (numChannels == 2 ? "both channels" : "the channel") + ". Waveforms: lowest and highest sample of all channels per pixel column.",
           20, (float) height - 40, width - 40, 20, juce::Justification::centredLeft, axis);
}
} // namespace skarnel::render
