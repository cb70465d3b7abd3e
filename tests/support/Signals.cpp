#include "Signals.h"

#include <cmath>

namespace skarnel::test
{
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double hz, float amplitude, int startSample)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (i + startSample) / sampleRate));
}

void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize,
                      const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        process (view);
    }
}
} // namespace skarnel::test
