/*
 * Low-pass filters up to two channels with one mono state-variable filter each, ramping cutoff,
 * resonance and the on/off mix sample by sample. setParameters only stores values; process turns
 * them into ramp targets at the start of a block, while prepare jumps straight to them. Values set
 * before prepare therefore take effect without a ramp.
 */
#include "LadderFilter.h"

#include <cmath>

namespace
{
constexpr double cutoffRampSeconds = 0.015;
constexpr double resonanceRampSeconds = 0.01;
constexpr double switchRampSeconds = 0.005;
} // namespace

void LadderFilter::setParameters (float newCutoffHz, float newResonance, bool newEnabled) noexcept
{
    // Non-finite values keep the last good ones, so no ramp ever holds a NaN.
    if (std::isfinite (newCutoffHz))
        cutoffHz = newCutoffHz;
    if (std::isfinite (newResonance))
        resonance = newResonance;
    enabled = newEnabled;
}

float LadderFilter::clampedCutoff() const noexcept
{
    // The upper limit keeps the bilinear prewarp well below Nyquist.
    const auto upper = maxCutoffRatio * (float) sampleRate;
    // The minimum is applied last, so it wins if the upper limit ever drops below it.
    return juce::jmax (minCutoffHz, juce::jmin (upper, cutoffHz));
}

float LadderFilter::activeTarget() const noexcept
{
    if (! enabled)
        return 0.0f;
    // Tests the requested cutoff, not the clamped one, so a low sample rate does not stop a
    // wide-open filter from counting as transparent.
    return (cutoffHz >= transparentCutoffHz && resonance < transparentResonance) ? 0.0f : 1.0f;
}

void LadderFilter::prepare (double newSampleRate, int maximumBlockSize, int /*numChannels*/)
{
    sampleRate = newSampleRate;

    cutoffSmoothed.reset (sampleRate, cutoffRampSeconds);
    resonanceSmoothed.reset (sampleRate, resonanceRampSeconds);
    activeMix.reset (sampleRate, switchRampSeconds);

    cutoffSmoothed.setCurrentAndTargetValue (clampedCutoff());
    resonanceSmoothed.setCurrentAndTargetValue (resonance);
    activeMix.setCurrentAndTargetValue (activeTarget());

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) maximumBlockSize, 1 };
    const auto placeholderCutoff = juce::jmin (maxCutoffRatio * (float) sampleRate, 20000.0f);

    for (auto& f : filters)
    {
        f.prepare (monoSpec);
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setCutoffFrequency (placeholderCutoff);
        f.setResonance (baseQ);
        f.reset();
    }

    // Record of what each filter holds. process updates a filter only when the ramped value
    // differs from this, so the two must change together.
    appliedCutoff.fill (placeholderCutoff);
    appliedQ.fill (baseQ);
}

void LadderFilter::reset() noexcept
{
    for (auto& f : filters)
        f.reset();
}

void LadderFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    activeMix.setTargetValue (activeTarget());
    cutoffSmoothed.setTargetValue (clampedCutoff());
    resonanceSmoothed.setTargetValue (resonance);

    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int j = 0; j < numSamples; ++j)
    {
        const auto f = cutoffSmoothed.getNextValue();
        const auto q = resonanceToQ (resonanceSmoothed.getNextValue());
        const auto g = activeMix.getNextValue();

        for (int c = 0; c < numChannels; ++c)
        {
            auto& filter = filters[(size_t) c];
            if (f != appliedCutoff[(size_t) c])
            {
                filter.setCutoffFrequency (f);
                appliedCutoff[(size_t) c] = f;
            }
            if (q != appliedQ[(size_t) c])
            {
                filter.setResonance (q);
                appliedQ[(size_t) c] = q;
            }

            // The filter runs even at zero mix, so its state follows the input and a later fade-in
            // does not start from stale memory. The channel index is 0 because each filter is
            // mono.
            const auto x = channels[c][j];
            const auto y = filter.processSample (0, x);

            // At either end the sample is taken exactly; in between, x = 0.2, y = 0.6 and g = 0.25
            // give 0.3.
            if (g == 1.0f)
                channels[c][j] = y;
            else if (g != 0.0f)
                channels[c][j] = x + (y - x) * g;
        }
    }
}
