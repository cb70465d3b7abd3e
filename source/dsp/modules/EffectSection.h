#pragma once

#include "dsp/kernels/StateContract.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace skarnel::dsp
{
// What every effect section has: the parameters it was last given, the rate it was
// prepared for, and the fade that switches it in and out. A section that is off keeps
// running, so that switching it on continues from live states; the fade blends its input
// and output. Each section derives from this with its own parameters, and adds
// setParameters, prepare, process and reset, and the lists of its states and ramps that
// StateContract reads (the switch fade among the ramps, at switchFadeTime()).
template <typename SectionParameters>
class EffectSection
{
public:
    using Parameters = SectionParameters;

    static constexpr double switchRampSeconds = 0.005;

protected:
    RampTime atHostRate (double seconds) const noexcept { return { sampleRate, seconds }; }
    RampTime switchFadeTime() const noexcept { return atHostRate (switchRampSeconds); }

    Parameters parameters;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> sectionFade { 0.0f };
};
} // namespace skarnel::dsp
