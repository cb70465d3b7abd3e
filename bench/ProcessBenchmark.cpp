// Cost of processBlock, reported as a real-time factor: seconds of audio per second of CPU.
#include "Oversampler.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
enum Config { driven, allOff, distortionOnly, filterOnly, compressorOnly };
const char* const configNames[] = { "driven", "all_off", "distortion_only", "filter_only", "compressor_only" };

void setParam (VorrikProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void configure (VorrikProcessor& p, Config config)
{
    p.loadPreset (19); // "Turn It To 11": every section on and driven
    if (config == driven)
        return;
    setParam (p, ParamIDs::distEnable, config == distortionOnly ? 1.0f : 0.0f);
    setParam (p, ParamIDs::filterEnable, config == filterOnly ? 1.0f : 0.0f);
    setParam (p, ParamIDs::compEnable, config == compressorOnly ? 1.0f : 0.0f);
}

void setChannels (VorrikProcessor& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
}

void fillSignal (juce::AudioBuffer<float>& b, double rate, int offset)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto t = (double) (offset + i) / rate;
            b.setSample (c, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1870.0 * t + c)));
        }
}

void reportRealtime (benchmark::State& state, double rate, int block)
{
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// Arguments: sample rate, channels, block size, configuration.
void processChain (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto channels = (int) state.range (1);
    const auto block = (int) state.range (2);
    const auto config = (Config) state.range (3);
    state.SetLabel (configNames[config]);

    VorrikProcessor p;
    setChannels (p, channels);
    configure (p, config);
    p.prepareToPlay (rate, block);

    // A long stretch of signal, fed in blocks, so the cost is that of steady music.
    juce::AudioBuffer<float> source (channels, block * 64), work (channels, block);
    fillSignal (source, rate, 0);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, source, c, position * block, block);
        p.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        position = (position + 1) % 64;
    }
    reportRealtime (state, rate, block);
}

// The floor the distortion cannot beat: a bare 4x up/down round trip.
void oversamplerRoundTrip (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto channels = (int) state.range (1);
    const auto block = (int) state.range (2);
    auto oversampler = OversamplerSettings::create (channels);
    oversampler->initProcessing ((size_t) block);
    juce::AudioBuffer<float> work (channels, block);
    fillSignal (work, rate, 0);
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> hostBlock (work);
        oversampler->processSamplesUp (hostBlock);
        oversampler->processSamplesDown (hostBlock);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state, rate, block);
}

// A loud passage followed by long silence must cost no more per block than steady signal:
// decaying filter and envelope states would otherwise turn into slow subnormal numbers.
void decayIntoSilence (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const bool silence = state.range (0) != 0;
    state.SetLabel (silence ? "silence_after_loud" : "steady_signal");

    VorrikProcessor p;
    configure (p, driven);
    setParam (p, ParamIDs::phatMode, 1.0f);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> work (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i) // loud, then (for the silence case) ten seconds of nothing
    {
        fillSignal (work, rate, i * block);
        work.applyGain (1.8f);
        p.processBlock (work, midi);
    }
    for (auto _ : state)
    {
        if (silence)
            work.clear();
        else
            fillSignal (work, rate, 0);
        p.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state, rate, block);
}

void chainArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "channels", "block", "config" });
    for (int config = driven; config <= compressorOnly; ++config)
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
BENCHMARK (decayIntoSilence)->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
