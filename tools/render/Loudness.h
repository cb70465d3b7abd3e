#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>

namespace skarnel::render
{
// Loudness as EBU R 128 / ITU-R BS.1770 define it, measured by libebur128 over a stream.
struct Loudness
{
    double integratedLufs = -HUGE_VAL; // -inf: too short or too quiet to gate
    double rangeLu = 0.0;
    double truePeakDbtp = -HUGE_VAL;   // -inf: digital silence

    // "-23.0 LUFS, range 5.1 LU, true peak -1.0 dBTP"
    juce::String describe() const;
};

class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void add (const float* interleaved, int frames) noexcept;
    Loudness result() const;

private:
    void* state = nullptr; // libebur128's ebur128_state (an unnamed struct in its header)
    int numChannels = 0;
};
} // namespace skarnel::render
