#include "dsp/modules/LadderFilter.h"
#include "dsp/kernels/Conventions.h"

#include <cmath>

namespace skarnel::dsp
{
static_assert (StateContract::seesStatesOf<LadderFilter>());

void LadderFilter::setParameters (const Parameters& newParameters) noexcept
{
    keepIfFinite (parameters.cutoffHz, newParameters.cutoffHz);
    keepIfFinite (parameters.resonance, newParameters.resonance);
    parameters.enabled = newParameters.enabled;
}

float LadderFilter::clampedCutoff() const noexcept
{
    // The upper limit keeps the bilinear prewarp well below Nyquist.
    const auto upper = maxCutoffRatio * (float) sampleRate;
    return juce::jmax (minCutoffHz, juce::jmin (upper, parameters.cutoffHz));
}

float LadderFilter::sectionTarget() const noexcept
{
    if (! parameters.enabled)
        return 0.0f;
    const auto transparent = parameters.cutoffHz >= transparentCutoffHz && parameters.resonance < transparentResonance;
    return transparent ? 0.0f : 1.0f;
}

void LadderFilter::prepare (double newSampleRate, int maximumBlockSize, int /*numChannels*/)
{
    sampleRate = newSampleRate;
    StateContract::prepareRamps (*this);

    const auto placeholderCutoff = juce::jmin (maxCutoffRatio * (float) sampleRate, 20000.0f);
    juce::ignoreUnused (maximumBlockSize);
    filters.prepare (sampleRate);
    filters.setCutoffFrequency (placeholderCutoff);
    filters.setResonance (baseQ);

    appliedCutoff = placeholderCutoff;
    appliedQ = baseQ;
}

void LadderFilter::reset() noexcept
{
    filters.reset();
}

void LadderFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    StateContract::updateTargets (*this);

    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int j = 0; j < numSamples; ++j)
    {
        const auto f = cutoffRamp.getNextValue();
        const auto q = resonanceToQ (resonanceRamp.getNextValue());
        const auto fade = sectionFade.getNextValue();

        if (f != appliedCutoff)
        {
            filters.setCutoffFrequency (f);
            appliedCutoff = f;
        }
        if (q != appliedQ)
        {
            filters.setResonance (q);
            appliedQ = q;
        }

        const float in[2] = { channels[0][j], channels[numChannels - 1][j] };
        float out[2] = { in[0], in[1] };
        filters.process (out[0], out[1]);
        for (int c = 0; c < numChannels; ++c)
            channels[c][j] = sectionCrossfade (in[c], out[c], fade);
    }
}
} // namespace skarnel::dsp
