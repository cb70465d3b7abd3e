#pragma once

#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

namespace skarnel::test
{
// Amplitude of one frequency in a stretch of signal (Hann-windowed single-bin DFT),
// scaled so a sine of amplitude A reads A.
inline double toneAmplitude (const float* data, int length, double sampleRate, double hz)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const auto phase = juce::MathConstants<double>::twoPi * hz * i / sampleRate;
        re += w * data[i] * std::cos (phase);
        im -= w * data[i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline double toDb (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace skarnel::test
