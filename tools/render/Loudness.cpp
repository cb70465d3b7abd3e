#include "Loudness.h"

#include <cmath>
#include <ebur128.h>

namespace skarnel::render
{
namespace
{
ebur128_state* meter (void* state) noexcept
{
    return static_cast<ebur128_state*> (state);
}
} // namespace

juce::String Loudness::describe() const
{
    const auto number = [] (double value, const char* unit) {
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-inf ") + unit;
    };
    return number (integratedLufs, "LUFS") + ", range " + juce::String (rangeLu, 1) + " LU, true peak "
        + number (truePeakDbtp, "dBTP");
}

LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : state (ebur128_init ((unsigned int) channels, (unsigned long) sampleRate,
                           EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK)),
      numChannels (channels)
{
}

LoudnessMeter::~LoudnessMeter()
{
    if (auto* owned = meter (state))
        ebur128_destroy (&owned);
}

void LoudnessMeter::add (const float* interleaved, int frames) noexcept
{
    if (state != nullptr && frames > 0)
        ebur128_add_frames_float (meter (state), interleaved, (size_t) frames);
}

Loudness LoudnessMeter::result() const
{
    Loudness loudness;
    if (state == nullptr)
        return loudness;
    double value = 0.0;
    if (ebur128_loudness_global (meter (state), &value) == EBUR128_SUCCESS)
        loudness.integratedLufs = value;
    if (ebur128_loudness_range (meter (state), &value) == EBUR128_SUCCESS)
        loudness.rangeLu = value;
    double peak = 0.0;
    for (int c = 0; c < numChannels; ++c)
        if (ebur128_true_peak (meter (state), (unsigned int) c, &value) == EBUR128_SUCCESS)
            peak = std::max (peak, value);
    loudness.truePeakDbtp = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
    return loudness;
}
//==============================================================================
LoudnessOfRender::LoudnessOfRender (int channels, double sampleRate, int maxFramesPerBlock)
    : numChannels (channels), input (channels, sampleRate), output (channels, sampleRate), queue (queueBlocks)
{
    for (auto& block : queue)
        block.samples.resize ((size_t) channels * (size_t) maxFramesPerBlock);
    worker = std::thread ([this] { run(); });
}

LoudnessOfRender::~LoudnessOfRender()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void LoudnessOfRender::push (bool isInput, const float* interleaved, int frames)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return count < queue.size(); });
    auto& block = queue[(head + count) % queue.size()];
    block.isInput = isInput;
    block.frames = frames;
    std::copy (interleaved, interleaved + (size_t) frames * (size_t) numChannels, block.samples.begin());
    ++count;
    guard.unlock();
    changed.notify_all();
}

void LoudnessOfRender::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return count > 0 || stopping; });
        if (count == 0)
            return;
        auto& block = queue[head];
        guard.unlock();
        (block.isInput ? input : output).add (block.samples.data(), block.frames);
        guard.lock();
        head = (head + 1) % queue.size();
        --count;
        guard.unlock();
        changed.notify_all();
    }
}

std::pair<Loudness, Loudness> LoudnessOfRender::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return count == 0; });
    return { input.result(), output.result() };
}
} // namespace skarnel::render
