#include "DemoSignal.h"

#include <cmath>
#include <vector>

namespace skarnel::render
{
namespace
{
constexpr double tempoBpm = 110.0;
constexpr float stringLevel = 0.45f;
constexpr float drumLevel = 0.5f;

double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Karplus-Strong: a burst of noise circulating in a damped delay line sounds like a plucked string.
void addPluck (juce::AudioBuffer<float>& out, int start, double hz, float level, float pan, juce::Random& random, double sampleRate)
{
    const auto period = juce::jmax (2, (int) std::round (sampleRate / hz));
    std::vector<float> line ((size_t) period);
    for (auto& s : line)
        s = random.nextFloat() * 2.0f - 1.0f;

    const auto length = juce::jmin (out.getNumSamples() - start, (int) (sampleRate * 1.6));
    const auto left = level * std::sqrt (1.0f - pan), right = level * std::sqrt (pan);
    size_t index = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto next = (index + 1) % line.size();
        const auto value = line[index];
        line[index] = 0.996f * 0.5f * (line[index] + line[next]);
        index = next;
        out.addSample (0, start + i, left * value);
        out.addSample (1, start + i, right * value);
    }
}

void addKick (juce::AudioBuffer<float>& out, int start, double sampleRate)
{
    double phase = 0.0;
    const auto length = juce::jmin (out.getNumSamples() - start, (int) (0.35 * sampleRate));
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto hz = 50.0 + 100.0 * std::exp (-t * 30.0); // a falling pitch gives the thump
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        const auto value = drumLevel * (float) (std::sin (phase) * std::exp (-t * 9.0));
        out.addSample (0, start + i, value);
        out.addSample (1, start + i, value);
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, juce::Random& random, double sampleRate)
{
    const auto length = juce::jmin (out.getNumSamples() - start, (int) (0.2 * sampleRate));
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto tone = std::sin (juce::MathConstants<double>::twoPi * 190.0 * t) * std::exp (-t * 25.0);
        const auto noise = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t * 18.0);
        const auto value = drumLevel * 0.6f * (float) (0.5 * tone + noise);
        out.addSample (0, start + i, value);
        out.addSample (1, start + i, value);
    }
}

void addHat (juce::AudioBuffer<float>& out, int start, juce::Random& random, double sampleRate)
{
    const auto length = juce::jmin (out.getNumSamples() - start, (int) (0.05 * sampleRate));
    float previous = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto bright = noise - previous; // a first difference leaves mostly the highs
        previous = noise;
        const auto value = drumLevel * 0.25f * bright * (float) std::exp (-(i / sampleRate) * 80.0);
        out.addSample (0, start + i, 0.8f * value);
        out.addSample (1, start + i, value);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> out (2, (int) (seconds * sampleRate));
    out.clear();
    juce::Random random (20261213);

    const auto eighth = 60.0 / tempoBpm / 2.0 * sampleRate;
    const int phrase[] = { 40, 47, 52, 55, 59, 55, 52, 47, 45, 52, 57, 60, 64, 60, 57, 52 }; // E minor to A minor arpeggios
    const auto numEighths = (int) (out.getNumSamples() / eighth);

    for (int step = 0; step < numEighths; ++step)
    {
        const auto start = (int) (step * eighth);
        const auto inBar = step % 8;
        addPluck (out, start, midiToHz (phrase[step % 16]), stringLevel, 0.35f + 0.3f * (float) (step % 2), random, sampleRate);
        if (inBar == 0 || inBar == 5)
            addKick (out, start, sampleRate);
        if (inBar == 2 || inBar == 6)
            addSnare (out, start, random, sampleRate);
        addHat (out, start, random, sampleRate);
    }

    // Keep headroom: the effect's own gain staging is what the demo is about.
    const auto peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (0.8f / peak);
    return out;
}
} // namespace skarnel::render
