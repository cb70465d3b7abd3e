#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace skarnel::render
{
// Loudness as EBU R 128 / ITU-R BS.1770 define it, measured by libebur128 over a stream.
struct Loudness
{
    double integratedLufs = -HUGE_VAL; // -inf: too short or too quiet to gate
    double rangeLu = 0.0;
    double truePeakDbtp = -HUGE_VAL; // -inf: digital silence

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
// Measures the loudness of a render's input and output on a thread of its own, so that
// the metering (true peak oversamples every channel four times) runs beside the processing
// instead of after it. Blocks are copied into a bounded queue: memory stays flat, and the
// render waits only when the meters fall a whole queue behind.
class LoudnessOfRender
{
public:
    LoudnessOfRender (int channels, double sampleRate, int maxFramesPerBlock);
    ~LoudnessOfRender();

    void addInput (const float* interleaved, int frames) { push (true, interleaved, frames); }
    void addOutput (const float* interleaved, int frames) { push (false, interleaved, frames); }
    // Waits for the queue to drain; then the results.
    std::pair<Loudness, Loudness> finish();

private:
    struct Block
    {
        bool isInput = true;
        int frames = 0;
        std::vector<float> samples;
    };
    void push (bool isInput, const float* interleaved, int frames);
    void run();

    static constexpr size_t queueBlocks = 32;
    const int numChannels;
    LoudnessMeter input, output;
    std::vector<Block> queue;
    size_t head = 0, count = 0;
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
} // namespace skarnel::render
