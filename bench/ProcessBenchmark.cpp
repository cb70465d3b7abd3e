// Cost of the processing chain, reported as a real-time factor: seconds of audio per
// second of CPU. The shell adds only a parameter read per block on top of this.
#include "reference/FrameworkOversampler.h"
#include "dsp/ProcessingChain.h"
#include "formats/common/ParameterMapping.h"
#include "state/FactoryPresets.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

using namespace skarnel;
using namespace skarnel::dsp;

namespace
{
enum Config
{
    driven,
    allOff,
    distortionOnly,
    filterOnly,
    compressorOnly,
    drivenHalfMix // driven, blended half and half with the dry copy
};
const char* const configNames[] = { "driven", "all_off", "distortion_only", "filter_only", "compressor_only", "driven_mix_0.5" };
constexpr float halfMix = 0.5f;

constexpr int drivenPreset = 19; // "Turn It To 11": every section on and driven

ChainSettings configure (Config config)
{
    auto settings = formats::toChainSettings (makeFactoryPresets()[drivenPreset].values);
    if (config == drivenHalfMix)
        settings.dryWet = halfMix;
    else if (config != driven)
    {
        settings.distortion.enabled = config == distortionOnly;
        settings.filter.enabled = config == filterOnly;
        settings.compressor.enabled = config == compressorOnly;
    }
    return settings;
}

void fillSignal (juce::AudioBuffer<float>& b, double rate, int offset)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto t = (double) (offset + i) / rate;
            b.setSample (c, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1870.0 * t + c)));
        }
}

// This thread's processor time since construction, in seconds: what the benchmark itself
// measures by default, so a busy machine's other work does not count.
struct ThreadCpuClock
{
    static double now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }
    double elapsed() const noexcept { return now() - start; }
    double start = now();
};

// The real-time factor: seconds of audio processed per second of processor time, a plain
// number (a rate counter would print it with a "/s" unit).
void reportRealtime (benchmark::State& state, double rate, int block, double cpuSeconds)
{
    state.counters["x_realtime"] = cpuSeconds > 0.0 ? (double) state.iterations() * block / rate / cpuSeconds : 0.0;
}

// Arguments: sample rate, channels, block size, configuration.
void processChain (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto channels = (int) state.range (1);
    const auto block = (int) state.range (2);
    const auto config = (Config) state.range (3);
    state.SetLabel (configNames[config]);

    const auto settings = configure (config);
    ProcessingChain chain;
    chain.prepare (rate, block, channels, settings);

    // A long stretch of signal, fed in blocks, so the cost is that of steady music.
    juce::AudioBuffer<float> source (channels, block * 64), work (channels, block);
    fillSignal (source, rate, 0);
    int position = 0;
    const ThreadCpuClock clock;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, source, c, position * block, block);
        chain.process (work, settings, false);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        position = (position + 1) % 64;
    }
    reportRealtime (state, rate, block, clock.elapsed());
}

// The floor the distortion cannot beat: a bare 4x up/down round trip.
void oversamplerRoundTrip (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto channels = (int) state.range (1);
    const auto block = (int) state.range (2);
    auto oversampler = skarnel::reference::createFrameworkOversampler (channels);
    oversampler->initProcessing ((size_t) block);
    juce::AudioBuffer<float> work (channels, block);
    fillSignal (work, rate, 0);
    const ThreadCpuClock clock;
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> hostBlock (work);
        oversampler->processSamplesUp (hostBlock);
        oversampler->processSamplesDown (hostBlock);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state, rate, block, clock.elapsed());
}

// Two hundred blocks of the test signal, pushed past full scale, through 'chain'.
void playLoudPassage (ProcessingChain& chain, const ChainSettings& settings, double rate, juce::AudioBuffer<float>& work)
{
    for (int i = 0; i < 200; ++i)
    {
        fillSignal (work, rate, i * work.getNumSamples());
        work.applyGain (1.8f);
        chain.process (work, settings, false);
    }
}

// Brings 'chain' through a loud passage into silence until the rest shortcut takes over;
// returns how many blocks of silence that took, or -1 if two minutes were not enough.
int bringToRest (ProcessingChain& chain, const ChainSettings& settings, double rate, juce::AudioBuffer<float>& work)
{
    playLoudPassage (chain, settings, rate, work);
    const auto longestSearch = (int) (120.0 * rate) / work.getNumSamples();
    for (int i = 0; i < longestSearch; ++i)
    {
        work.clear();
        chain.process (work, settings, false);
        if (chain.lastBlockRested())
            return i;
    }
    return -1;
}

// Silence after a loud passage, against steady signal. With the rest shortcut off, the
// full chain runs on the decaying tail: it must cost no more per block than signal, or the
// decaying states have turned into slow subnormal numbers. With it on (after the chain has
// come to rest), a block of silence should cost next to nothing.
enum SilenceCase
{
    steadySignal,
    decayingTail,
    silenceAtRest
};
const char* const silenceCaseNames[] = { "steady_signal", "silence_after_loud_full_chain", "silence_at_rest" };

void decayIntoSilence (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto which = (SilenceCase) state.range (0);
    state.SetLabel (silenceCaseNames[which]);

    auto settings = configure (driven);
    ProcessingChain chain;
    chain.setRestShortcut (which == silenceAtRest);
    chain.prepare (rate, block, 2, settings);
    juce::AudioBuffer<float> work (2, block);
    if (which == silenceAtRest && bringToRest (chain, settings, rate, work) < 0)
    {
        state.SkipWithError ("the chain did not come to rest");
        return;
    }
    if (which == decayingTail)
        playLoudPassage (chain, settings, rate, work);
    const ThreadCpuClock clock;
    for (auto _ : state)
    {
        if (which == steadySignal)
            fillSignal (work, rate, 0);
        else
            work.clear();
        chain.process (work, settings, false);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state, rate, block, clock.elapsed());
}

// How long each factory preset takes to come to rest after a loud passage: the seconds of
// silence before the rest shortcut takes over, at 48 kHz in stereo blocks of 512.
void secondsToRest (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto preset = makeFactoryPresets()[(size_t) state.range (0)];
    state.SetLabel (preset.name.toStdString());
    const auto settings = formats::toChainSettings (preset.values);
    int blocksToRest = -1;
    for (auto _ : state)
    {
        ProcessingChain chain;
        chain.prepare (rate, block, 2, settings);
        juce::AudioBuffer<float> work (2, block);
        blocksToRest = bringToRest (chain, settings, rate, work);
    }
    // -1: still not at rest after two minutes of silence.
    state.counters["seconds_to_rest"] = blocksToRest < 0 ? -1.0 : (blocksToRest + 1) * block / rate;
}

void chainArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "channels", "block", "config" });
    for (int config = driven; config <= drivenHalfMix; ++config)
        for (int rate : { 44100, 48000, 96000 })
            for (int channels : { 2, 1 })
                for (int block : { 32, 128, 512, 2048 })
                    b->Args ({ rate, channels, block, config });
}

void floorArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "channels", "block" });
    for (int rate : { 44100, 48000, 96000 })
        for (int channels : { 2, 1 })
            for (int block : { 32, 128, 512, 2048 })
                b->Args ({ rate, channels, block });
}
} // namespace

BENCHMARK (processChain)->Apply (chainArguments);
BENCHMARK (oversamplerRoundTrip)->Apply (floorArguments);
BENCHMARK (decayIntoSilence)->DenseRange (steadySignal, silenceAtRest);
BENCHMARK (secondsToRest)->DenseRange (0, (int) makeFactoryPresets().size() - 1)->Iterations (1);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 2;
    const auto ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ran == 0)
    {
        std::fprintf (stderr, "skarnel-bench: no benchmark matches the filter (see --benchmark_list_tests)\n");
        return 2;
    }
    return 0;
}
