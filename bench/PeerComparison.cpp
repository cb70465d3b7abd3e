// skarnel-compare: the driven chain side by side with what it is measured against, in one
// run on one machine: the framework's bare 4x oversampler round trip (the floor), and two
// chains of Debian's LV2 plug-ins doing the same job, hosted through JUCE's LV2 hosting.
// Then what the chain costs for other sounds, against the driven chain: each section alone,
// all off, and silence once the chain has come to rest. Last, many instances at once, round
// robin as a host runs them: the cost per instance against one instance alone, with all
// playing and with most of them silent, and the resident memory each instance adds.
//
//   skarnel-compare [seconds of audio per run (10)] [rounds (5)] [instances (64)]
//
// Every candidate processes the same stereo 48 kHz signal in 512-sample blocks; rounds go
// through the candidates in turn and each keeps its best round, because on a shared
// machine other load only ever slows a run down.
#include "reference/FrameworkOversampler.h"
#include "dsp/ProcessingChain.h"
#include "formats/common/ParameterMapping.h"
#include "state/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace skarnel;
using namespace skarnel::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int channels = 2, blockSize = 512, drivenPreset = 19;

ChainSettings drivenSettings()
{
    return formats::toChainSettings (makeFactoryPresets()[drivenPreset].values);
}

juce::AudioBuffer<float> testSignal (int length)
{
    juce::AudioBuffer<float> b (channels, length);
    juce::Random random (3);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / rate;
            b.setSample (c, i, (float) (0.45 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1870.0 * t + c)) + 0.05f * (random.nextFloat() - 0.5f));
        }
    return b;
}

struct Candidate
{
    juce::String name;
    std::function<void (juce::AudioBuffer<float>&)> process; // one stereo block, in place
    double best = 0.0;                                       // best real-time factor
    bool present = true;
    bool silent = false; // fed silence instead of the test signal
};

// Feeds 'chain' a loud passage and then silence in blocks of 'block' until the rest
// shortcut takes over; false if two minutes of silence were not enough.
bool bringToRest (ProcessingChain& chain, const ChainSettings& settings, int block)
{
    const auto loud = testSignal (block * 200);
    juce::AudioBuffer<float> work (channels, block);
    for (int pos = 0; pos < loud.getNumSamples(); pos += block)
    {
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, loud, c, pos, block);
        chain.process (work, settings, false);
    }
    for (int pos = 0; pos < (int) (120.0 * rate); pos += block)
    {
        work.clear();
        chain.process (work, settings, false);
        if (chain.lastBlockRested())
            return true;
    }
    return false;
}

// Seconds of audio per second of wall-clock time for one pass over 'signal'.
double timeOnce (Candidate& candidate, const juce::AudioBuffer<float>& signal)
{
    juce::AudioBuffer<float> block (channels, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos + blockSize <= signal.getNumSamples(); pos += blockSize)
    {
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, signal, c, pos, blockSize);
        candidate.process (block);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ((double) signal.getNumSamples() / rate) / elapsed.count();
}

// A chain of LV2 plug-ins by URI, through the framework's LV2 hosting at default settings.
struct Lv2Chain
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    juce::AudioBuffer<float> wide;
    juce::MidiBuffer midi;

    bool load (juce::LV2PluginFormat& format, const juce::StringArray& uris, juce::String& missing)
    {
        for (const auto& uri : uris)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, uri);
            juce::String error;
            auto instance = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], rate, blockSize, error);
            if (instance == nullptr)
            {
                missing = uri;
                return false;
            }
            instance->enableAllBuses();
            instance->prepareToPlay (rate, blockSize);
            plugins.push_back (std::move (instance));
        }
        int most = channels;
        for (auto& p : plugins)
            most = juce::jmax (most, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
        wide.setSize (most, blockSize);
        return true;
    }

    void process (juce::AudioBuffer<float>& block)
    {
        for (auto& p : plugins)
        {
            wide.clear();
            for (int c = 0; c < channels; ++c)
                wide.copyFrom (c, 0, block, c, 0, block.getNumSamples());
            p->processBlock (wide, midi);
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, wide, c, 0, block.getNumSamples());
        }
    }
};

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Many chains at once, each fed 64-sample blocks in turn, as a host runs its tracks.
void manyInstances (int count, double seconds, int rounds)
{
    constexpr int hostBlock = 64;
    const auto length = (int) (seconds * rate) / hostBlock * hostBlock;
    const auto signal = testSignal (length);
    const auto settings = drivenSettings();

    // The first 'playing' chains get the signal, the others silence.
    const auto runRoundRobin = [&] (std::vector<std::unique_ptr<ProcessingChain>>& chains, size_t playing) {
        juce::AudioBuffer<float> block (channels, hostBlock);
        const auto start = std::chrono::steady_clock::now();
        for (int pos = 0; pos < length; pos += hostBlock)
            for (size_t i = 0; i < chains.size(); ++i)
            {
                if (i < playing)
                    for (int c = 0; c < channels; ++c)
                        block.copyFrom (c, 0, signal, c, pos, hostBlock);
                else
                    block.clear();
                chains[i]->process (block, settings, false);
            }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / (double) chains.size(); // seconds per instance
    };

    std::vector<std::unique_ptr<ProcessingChain>> one;
    one.push_back (std::make_unique<ProcessingChain>());
    one.back()->prepare (rate, hostBlock, channels, settings);

    const auto before = residentMegabytes();
    std::vector<std::unique_ptr<ProcessingChain>> many;
    for (int i = 0; i < count; ++i)
    {
        many.push_back (std::make_unique<ProcessingChain>());
        many.back()->prepare (rate, hostBlock, channels, settings);
    }
    const auto perInstanceMb = (residentMegabytes() - before) / count;

    // A session of mostly idle tracks: all but one in sixteen silent, at rest.
    const auto playing = (size_t) juce::jmax (1, count / 16);
    std::vector<std::unique_ptr<ProcessingChain>> idle;
    int rested = 0;
    for (int i = 0; i < count; ++i)
    {
        idle.push_back (std::make_unique<ProcessingChain>());
        idle.back()->prepare (rate, hostBlock, channels, settings);
        if ((size_t) i >= playing)
            rested += bringToRest (*idle.back(), settings, hostBlock) ? 1 : 0;
    }

    double single = 1.0e9, each = 1.0e9, eachMostlyIdle = 1.0e9;
    for (int r = 0; r < rounds; ++r)
    {
        single = juce::jmin (single, runRoundRobin (one, 1));
        each = juce::jmin (each, runRoundRobin (many, many.size()));
        eachMostlyIdle = juce::jmin (eachMostlyIdle, runRoundRobin (idle, playing));
    }
    // Buffers the allocator handed out but nothing has written yet are not resident after
    // prepare; once every instance has run, all its working memory is.
    const auto perInstanceRunningMb = (residentMegabytes() - before) / count;
    std::cout << "\n"
              << count << " instances, stereo 48 kHz, " << hostBlock << "-sample blocks, round robin, best of " << rounds << (rounds == 1 ? " round" : " rounds") << ":\n\n"
              << "| | one instance alone | each of " << count << " |\n|---|---:|---:|\n"
              << "| real-time factor per instance | " << juce::roundToInt (seconds / single) << "x | "
              << juce::roundToInt (seconds / each) << "x |\n"
              << "| cost against one alone | 1.00 | " << juce::String (each / single, 2) << " |\n"
              << "| each of " << count << ", " << count - (int) playing << " of them silent (" << rested << " at rest) | | "
              << juce::roundToInt (seconds / eachMostlyIdle) << "x |\n"
              << "| cost of that session against all " << count << " playing | | " << juce::String (eachMostlyIdle / each, 3) << " |\n"
              << "| resident memory per instance, after prepare | | " << juce::String (perInstanceMb, 2) << " MB |\n"
              << "| resident memory per instance, after running | | " << juce::String (perInstanceRunningMb, 2) << " MB |\n";
}
} // namespace

int run (double seconds, int rounds, int instances);

namespace
{
const char* const usage =
    "usage: skarnel-compare [SECONDS [ROUNDS [INSTANCES]]]\n"
    "  SECONDS    seconds of audio per run, 0.1 to 600 (default 10)\n"
    "  ROUNDS     rounds through the candidates, each keeping its best, 1 to 100\n"
    "             (default 5)\n"
    "  INSTANCES  instances run at once in the last table, 1 to 1024 (default 64)\n";

// A number argument within [low, high], or a message saying why not.
std::optional<double> numberArgument (const char* text, double low, double high, bool whole, std::string& problem)
{
    const juce::String s (text);
    const auto value = s.getDoubleValue();
    const bool looksNumeric = s.isNotEmpty() && s.containsOnly ("0123456789.eE+-") && s.containsAnyOf ("0123456789");
    if (! looksNumeric || ! std::isfinite (value) || (whole && value != std::floor (value)) || value < low || value > high)
    {
        problem = "\"" + s.toStdString() + "\" is not " + (whole ? "a whole number" : "a number") + " from "
            + juce::String (low).toStdString() + " to " + juce::String (high).toStdString();
        return std::nullopt;
    }
    return value;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (argc > 4)
    {
        std::cerr << "skarnel-compare: too many arguments\n"
                  << usage;
        return 2;
    }
    std::string problem;
    const auto seconds = argc > 1 ? numberArgument (argv[1], 0.1, 600.0, false, problem) : std::optional<double> (10.0);
    const auto rounds = argc > 2 && problem.empty() ? numberArgument (argv[2], 1, 100, true, problem) : std::optional<double> (5);
    const auto instances = argc > 3 && problem.empty() ? numberArgument (argv[3], 1, 1024, true, problem) : std::optional<double> (64);
    if (! problem.empty() || ! seconds || ! rounds || ! instances)
    {
        std::cerr << "skarnel-compare: " << problem << "\n"
                  << usage;
        return 2;
    }
    return run (*seconds, (int) *rounds, (int) *instances);
}

int run (double seconds, int rounds, int instances)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto signal = testSignal ((int) (seconds * rate));
    std::vector<Candidate> candidates;

    ProcessingChain chain;
    const auto settings = drivenSettings();
    chain.prepare (rate, blockSize, channels, settings);
    candidates.push_back ({ "Tavernik Skarnel, driven (preset 19), 4x oversampled", [&] (auto& b) { chain.process (b, settings, false); } });

    auto oversampler = skarnel::reference::createFrameworkOversampler (channels);
    oversampler->initProcessing ((size_t) blockSize);
    candidates.push_back ({ "floor: the framework's 4x oversampler round trip", [&] (auto& b) {
                               juce::dsp::AudioBlock<float> block (b);
                               oversampler->processSamplesUp (block);
                               oversampler->processSamplesDown (block);
                           } });

    juce::LV2PluginFormat format;
    const struct
    {
        const char* name;
        juce::StringArray uris;
    } peers[] = {
        { "Calf Saturator + Filter + Compressor (LV2)",
          { "http://calf.sourceforge.net/plugins/Saturator", "http://calf.sourceforge.net/plugins/Filter",
            "http://calf.sourceforge.net/plugins/Compressor" } },
        { "Invada Tube + Low-pass + Compressor (LV2)",
          { "http://invadarecords.com/plugins/lv2/tube/stereo", "http://invadarecords.com/plugins/lv2/filter/lpf/stereo",
            "http://invadarecords.com/plugins/lv2/compressor/stereo" } },
    };
    std::vector<std::unique_ptr<Lv2Chain>> lv2Chains;
    for (const auto& peer : peers)
    {
        auto loaded = std::make_unique<Lv2Chain>();
        juce::String missing;
        if (loaded->load (format, peer.uris, missing))
        {
            auto* raw = loaded.get();
            candidates.push_back ({ peer.name, [raw] (auto& b) { raw->process (b); } });
            lv2Chains.push_back (std::move (loaded));
        }
        else
        {
            Candidate absent { peer.name, {} };
            absent.present = false;
            absent.name << " -- absent: " << missing << " is not installed";
            candidates.push_back (absent);
        }
    }

    // The same chain for other sounds, each in a chain of its own.
    std::vector<Candidate> variants;
    std::vector<std::unique_ptr<ProcessingChain>> variantChains;
    std::vector<ChainSettings> variantSettings;
    const struct
    {
        const char* name;
        bool distortion, filter, compressor, silent;
    } shapes[] = {
        { "all sections off", false, false, false, false },
        { "distortion only", true, false, false, false },
        { "filter only", false, true, false, false },
        { "compressor only", false, false, true, false },
        { "silence, once at rest", true, true, true, true },
    };
    variantSettings.reserve (std::size (shapes));
    for (const auto& shape : shapes)
    {
        auto s = settings;
        s.distortion.enabled = shape.distortion && s.distortion.enabled;
        s.filter.enabled = shape.filter && s.filter.enabled;
        s.compressor.enabled = shape.compressor && s.compressor.enabled;
        variantSettings.push_back (s);
        variantChains.push_back (std::make_unique<ProcessingChain>());
        auto* raw = variantChains.back().get();
        const auto* rawSettings = &variantSettings.back();
        raw->prepare (rate, blockSize, channels, s);
        Candidate v { shape.name, [raw, rawSettings] (auto& b) { raw->process (b, *rawSettings, false); } };
        v.silent = shape.silent;
        if (shape.silent && ! bringToRest (*raw, s, blockSize))
            v.name << " (never came to rest)";
        variants.push_back (v);
    }

    juce::AudioBuffer<float> silence (channels, signal.getNumSamples());
    silence.clear();
    for (int r = 0; r < rounds; ++r)
    {
        for (auto& c : candidates)
            if (c.present)
                c.best = juce::jmax (c.best, timeOnce (c, signal));
        for (auto& v : variants)
            v.best = juce::jmax (v.best, timeOnce (v, v.silent ? silence : signal));
    }

    const auto ours = candidates[0].best;
    std::cout << "Stereo 48 kHz, " << blockSize << "-sample blocks, " << seconds << " s of audio per run, best of " << rounds
              << (rounds == 1 ? " round" : " rounds") << ":\n\n| chain | real-time factor | our speed against it |\n|---|---:|---:|\n";
    for (const auto& c : candidates)
    {
        if (! c.present)
        {
            std::cout << "| " << c.name << " | | |\n";
            continue;
        }
        std::cout << "| " << c.name << " | " << juce::roundToInt (c.best) << "x | " << juce::String (ours / c.best, 2) << " |\n";
    }
    std::cout << "\nThe driven chain costs " << juce::String (candidates[1].best / ours, 2) << " times the floor.\n";

    std::cout << "\nThe same chain for other sounds, same run:\n\n| configuration | real-time factor | cost / driven |\n|---|---:|---:|\n"
              << "| driven | " << juce::roundToInt (ours) << "x | 1.000 |\n";
    for (const auto& v : variants)
        std::cout << "| " << v.name << " | " << juce::roundToInt (v.best) << "x | " << juce::String (ours / v.best, 3) << " |\n";

    manyInstances (instances, juce::jmin (seconds, 4.0), rounds);
    return 0;
}
