#include "dsp/modules/Compressor.h"
#include "dsp/modules/AmountThreshold.h"
#include "dsp/kernels/Conventions.h"
#include "dsp/kernels/GainComputer.h"
#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/ShelfDesign.h"

namespace skarnel::dsp
{
static_assert (StateContract::seesStatesOf<CompressorModule>());

namespace
{
constexpr float phatShelfHz = 120.0f, phatShelfQ = 0.7f, phatShelfGain = 2.5f;

// Each setting is a straight line in the amount a (0..1).
constexpr float attackMsAtZero = 10.0f, attackMsRange = 9.0f;      // 10 ms .. 1 ms
constexpr float releaseMsAtZero = 150.0f, releaseMsRange = 100.0f; // 150 ms .. 50 ms
constexpr float thresholdDbRange = 30.0f;                          // 0 dB .. -30 dB
constexpr float ratioRange = 7.0f;                                 // 1:1 .. 8:1
constexpr float makeUpDbRange = 12.0f;                             // 0 dB .. +12 dB
constexpr float phatBlendAtZero = 0.2f, phatBlendRange = 0.45f;    // 0.2 .. 0.65
} // namespace

CompressorModule::Settings CompressorModule::settingsFor (float a, float fs) noexcept
{
    Settings s;
    s.attackMs = attackMsAtZero - attackMsRange * a;
    s.releaseMs = releaseMsAtZero - releaseMsRange * a;
    s.thresholdDb = -thresholdDbRange * a;
    s.ratio = 1.0f + ratioRange * a;
    s.makeUpGain = roundedmath::exp10 (makeUpDbRange * a / 20.0f);
    s.phatBlend = phatBlendAtZero + phatBlendRange * a;
    s.attackCoeff = roundedmath::exp (-1.0f / (s.attackMs * 0.001f * fs));
    s.releaseCoeff = roundedmath::exp (-1.0f / (s.releaseMs * 0.001f * fs));
    return s;
}

void CompressorModule::setParameters (const Parameters& newParameters) noexcept
{
    keepIfFinite (parameters.amount, newParameters.amount);
    parameters.phat = newParameters.phat;
    parameters.enabled = newParameters.enabled;
}

float CompressorModule::sectionTarget() const noexcept
{
    return parameters.enabled && turnsSectionOn (parameters.amount) ? 1.0f : 0.0f;
}

void CompressorModule::prepare (double newSampleRate, int /*maximumBlockSize*/, int /*numChannels*/)
{
    sampleRate = newSampleRate;
    StateContract::prepareRamps (*this);

    phatShelf.setSection (shelfdesign::lowShelf (sampleRate, phatShelfHz, phatShelfQ, phatShelfGain));
    phatShelf.reset();

    detector.reset();
    currentAmount = -1.0f; // the sample rate may have changed: recompute on the next sample
}

void CompressorModule::reset() noexcept
{
    detector.reset();
    phatShelf.reset();
}

void CompressorModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    StateContract::updateTargets (*this);

    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // In short chunks, in two passes: first the detector and the gain of every sample
    // (shared by the channels), then each channel's multiply, shelf and fades. Every value
    // comes from the same operations in the same order as doing both per sample, and each
    // shelf still sees its channel's samples in order; the passes just stay free of the
    // other's calls.
    constexpr int chunkLength = 64;
    struct PerSample
    {
        float gain, phatBlend, phatFade, sectionFade;
    };
    PerSample perSample[chunkLength];

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, numSamples - start);

        for (int k = 0; k < length; ++k)
        {
            const auto a = amountRamp.getNextValue();
            perSample[k].phatFade = phatFade.getNextValue();
            perSample[k].sectionFade = sectionFade.getNextValue();
            if (a != currentAmount)
            {
                current = settingsFor (a, (float) sampleRate);
                currentAmount = a;
            }
            // Linked: the loudest channel drives the gain of all of them.
            const auto peak = PeakDetector::linkedPeak (channels, numChannels, start + k);
            const auto envelope = detector.follow (peak, current.attackCoeff, current.releaseCoeff);
            perSample[k].gain = current.makeUpGain * GainComputer::gainFor (envelope, current.thresholdDb, current.ratio);
            perSample[k].phatBlend = current.phatBlend;
        }

        // Both channels' shelves in one step.
        for (int k = 0; k < length; ++k)
        {
            const auto [gain, blend, phatNow, sectionNow] = perSample[k];
            float y[2] = { gain * channels[0][start + k], gain * channels[numChannels - 1][start + k] };
            float z[2] = { y[0], y[1] };
            // The shelf runs on every sample so Phat fades in from a live state.
            phatShelf.process (z[0], z[1]);
            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = channels[c] + start;
                const auto x = samples[k];
                const auto q = (1.0f - blend) * x + blend * z[c];
                // Fully on takes the shelved blend as it is; otherwise the fade blends
                // towards it (at zero that gives y itself).
                const auto u = phatNow == 1.0f ? q : lerp (y[c], q, phatNow);
                samples[k] = sectionCrossfade (x, u, sectionNow);
            }
        }
    }
}
} // namespace skarnel::dsp
