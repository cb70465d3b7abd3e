// skarnel-render: runs audio files through the plug-in's own processing, offline.
#include "DemoSignal.h"
#include "Plot.h"
#include "Render.h"
#include "SkarnelIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

using namespace skarnel::render;

namespace
{
enum ExitCode
{
    ok = 0,
    usageError = 2,  // the command line asked for something that does not exist or is out of range
    inputError = 3,  // the input file cannot be used
    outputError = 4, // the output cannot be written where asked
};

constexpr double demoSampleRate = 48000.0;
constexpr double progressBarAfterSeconds = 10.0;

const char* const usage =
    "usage: skarnel-render IN OUT [options]\n"
    "       skarnel-render --demo OUT [options]\n"
    "       skarnel-render (IN | --demo) --all-presets DIR [options]\n"
    "       skarnel-render --list-presets | --list-params\n"
    "\n"
    "options:\n"
    "  --preset NAME|INDEX   start from a factory preset (default: the first, \"Annihilate\")\n"
    "  --set ID=VALUE        set a parameter by its plain value; may be repeated\n"
    "  --block N             host block size in samples, 1 to 65536 (default 512)\n"
    "  --bypass              render with the host's bypass engaged\n"
    "  --bits N              output bit depth: 16, 24 or 32 (default 32-bit float WAV, 24-bit AIFF)\n"
    "  --plot FILE.png       draw input and output waveforms and spectra\n"
    "  --force               replace an existing output file\n"
    "Output format follows the name: .wav, .aif or .aiff.\n";

struct Failure
{
    ExitCode code;
    juce::String message;
};

struct Options
{
    juce::String input, output, allPresetsDir, plot, presetText;
    juce::StringArray settings;
    int blockSize = 512, bits = 0;
    bool demo = false, bypass = false, force = false, listPresets = false, listParams = false, help = false;
};

Options parse (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw Failure { usageError, a + " needs a value" };
            return args[++i];
        };

        if (a == "--demo") o.demo = true;
        else if (a == "--bypass") o.bypass = true;
        else if (a == "--force") o.force = true;
        else if (a == "--list-presets") o.listPresets = true;
        else if (a == "--list-params") o.listParams = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--preset") o.presetText = value();
        else if (a == "--set") o.settings.add (value());
        else if (a == "--plot") o.plot = value();
        else if (a == "--all-presets") o.allPresetsDir = value();
        else if (a == "--block" || a == "--bits")
        {
            const auto text = value();
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6)
                throw Failure { usageError, a + " takes a whole number, got \"" + text + "\"" };
            (a == "--block" ? o.blockSize : o.bits) = text.getIntValue();
        }
        else if (a.startsWith ("--")) throw Failure { usageError, "unknown option " + a };
        else positional.add (a);
    }

    if (o.blockSize < 1 || o.blockSize > 65536)
        throw Failure { usageError, "--block must be from 1 to 65536" };
    if (o.bits != 0 && o.bits != 16 && o.bits != 24 && o.bits != 32)
        throw Failure { usageError, "--bits must be 16, 24 or 32" };

    const auto wanted = (o.demo ? 0 : 1) + (o.allPresetsDir.isEmpty() ? 1 : 0);
    if (! (o.listPresets || o.listParams || o.help) && positional.size() != wanted)
        throw Failure { usageError, "expected " + juce::String (wanted) + " file argument(s), got " + juce::String (positional.size()) + " (see --help)" };

    if (! o.demo && positional.size() > 0)
        o.input = positional[0];
    if (o.allPresetsDir.isEmpty() && positional.size() > (o.demo ? 0 : 1))
        o.output = positional[o.demo ? 0 : 1];
    return o;
}

juce::File absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void listPresets (VorrikProcessor& processor)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        std::cout << i << "\t" << processor.getProgramName (i) << "\n";
}

void listParams()
{
    std::cout << "id\tname\tmin\tmax\tstep\tdefault\tunit\n";
    for (const auto& row : parameterTable())
        std::cout << row.id << "\t" << row.name << "\t" << row.start << "\t" << row.end << "\t" << row.interval << "\t"
                  << row.defaultValue << "\t" << (row.isSwitch() ? "on/off" : row.unit) << "\n";
    std::cout << "A render starts from preset 0 (\"" << makeFactoryPresets().front().name
              << "\"), not from these defaults, unless --preset says otherwise.\n";
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = demoSampleRate;
};

Audio readInput (const Options& o)
{
    if (o.demo)
        return { makeDemoSignal (demoSampleRate), demoSampleRate };

    const auto file = absolute (o.input);
    if (! file.existsAsFile())
        throw Failure { inputError, "cannot read " + file.getFullPathName() + ": no such file" };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { inputError, "cannot read " + file.getFullPathName() + ": not a WAV or AIFF file this program can decode" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { inputError, file.getFileName() + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported" };
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        throw Failure { inputError, file.getFileName() + " has no audio or is too long" };
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        throw Failure { inputError, file.getFileName() + " has an unsupported sample rate" };

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        throw Failure { inputError, "cannot read the audio data of " + file.getFileName() };
    return audio;
}

// Checks that 'target' may be written: a known format, not the input, not an existing
// file unless forced.
void checkOutput (const Options& o, const juce::File& target)
{
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension != ".wav" && extension != ".aif" && extension != ".aiff")
        throw Failure { usageError, "output " + target.getFileName() + " must end in .wav, .aif or .aiff" };

    if (o.input.isNotEmpty())
    {
        const auto input = absolute (o.input);
        if (target == input || (target.exists() && target.getLinkedTarget() == input.getLinkedTarget()))
            throw Failure { outputError, "refusing to write the output over the input " + input.getFullPathName() };
    }
    if (target.exists() && ! o.force)
        throw Failure { outputError, target.getFullPathName() + " exists; use --force to replace it" };
    if (! target.getParentDirectory().isDirectory())
        throw Failure { outputError, "no such folder: " + target.getParentDirectory().getFullPathName() };
}

// Writes through a temporary file beside the target and renames it at the end, so a
// failed or interrupted write never leaves a partial file under the final name.
void writeOutput (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    const bool aiff = target.getFileExtension().toLowerCase() != ".wav";
    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    const auto depth = bits != 0 ? bits : (aiff ? 24 : 32); // 32-bit WAV is floating point

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { outputError, "cannot write to " + target.getParentDirectory().getFullPathName() };

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), depth, {}, 0));
        if (writer == nullptr)
            throw Failure { outputError, "cannot write " + juce::String (depth) + "-bit " + (aiff ? "AIFF" : "WAV") + " at " + juce::String (sampleRate) + " Hz" };
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw Failure { outputError, "writing " + target.getFileName() + " failed" };
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { outputError, "cannot move the finished file to " + target.getFullPathName() };
}

std::function<void (double)> progressBar (const Audio& audio, const juce::String& label)
{
    if (! isatty (STDERR_FILENO) || audio.buffer.getNumSamples() < progressBarAfterSeconds * audio.sampleRate)
        return {};

    return [label, last = -1] (double fraction) mutable {
        const auto percent = (int) (fraction * 100.0);
        if (percent == last)
            return;
        last = percent;
        constexpr int cells = 40;
        const auto filled = percent * cells / 100;
        std::cerr << "\r" << label << " [" << std::string ((size_t) filled, '#') << std::string ((size_t) (cells - filled), '.') << "] " << percent << "%"
                  << (percent == 100 ? "\n" : "") << std::flush;
    };
}

RenderSettings settingsFrom (const Options& o, VorrikProcessor& processor)
{
    RenderSettings s;
    s.blockSize = o.blockSize;
    s.bypass = o.bypass;
    if (o.presetText.isNotEmpty())
    {
        const auto index = findPreset (processor, o.presetText);
        if (! index)
            throw Failure { usageError, "unknown preset \"" + o.presetText + "\" (see --list-presets)" };
        s.presetIndex = *index;
    }
    for (const auto& text : o.settings)
    {
        std::pair<juce::String, float> setting;
        if (const auto problem = parseParameterSetting (processor, text, setting))
            throw Failure { usageError, *problem };
        s.values.push_back (setting);
    }
    return s;
}

juce::String describe (VorrikProcessor& processor, const RenderSettings& s)
{
    auto text = processor.getProgramName (juce::jmax (0, s.presetIndex));
    for (const auto& [id, value] : s.values)
        text << ", " << id << "=" << value;
    return text + (s.bypass ? " (bypassed)" : "");
}

int run (const juce::StringArray& args)
{
    const auto o = parse (args);
    VorrikProcessor probe;
    if (o.help) { std::cout << usage; return ok; }
    if (o.listPresets) { listPresets (probe); return ok; }
    if (o.listParams) { listParams(); return ok; }

    auto settings = settingsFrom (o, probe);

    // Check every destination before any work, so a refused run writes nothing.
    std::vector<std::pair<int, juce::File>> jobs;
    if (o.allPresetsDir.isNotEmpty())
    {
        const auto dir = absolute (o.allPresetsDir);
        if (! dir.isDirectory() && ! dir.createDirectory())
            throw Failure { outputError, "cannot create folder " + dir.getFullPathName() };
        for (int i = 0; i < probe.getNumPrograms(); ++i)
            jobs.emplace_back (i, dir.getChildFile (juce::String (i).paddedLeft ('0', 2) + " " + probe.getProgramName (i) + ".wav"));
    }
    else
    {
        jobs.emplace_back (settings.presetIndex, absolute (o.output));
    }
    for (const auto& job : jobs)
        checkOutput (o, job.second);
    if (o.plot.isNotEmpty() && absolute (o.plot).exists() && ! o.force)
        throw Failure { outputError, absolute (o.plot).getFullPathName() + " exists; use --force to replace it" };

    const auto input = readInput (o);

    for (const auto& [preset, target] : jobs)
    {
        settings.presetIndex = preset;
        VorrikProcessor processor;
        applySettings (processor, settings);

        auto audio = input.buffer;
        renderInPlace (processor, audio, input.sampleRate, settings, progressBar (input, target.getFileName()));
        writeOutput (target, audio, input.sampleRate, o.bits);
        std::cout << "wrote " << target.getFullPathName() << "\n";

        if (o.plot.isNotEmpty() && jobs.size() == 1)
        {
            if (! writePlot (absolute (o.plot), input.buffer, audio, input.sampleRate, juce::String (SKARNEL_PRODUCT_NAME) + ": " + describe (processor, settings)))
                throw Failure { outputError, "cannot write the plot " + absolute (o.plot).getFullPathName() };
            std::cout << "wrote " << absolute (o.plot).getFullPathName() << "\n";
        }
    }
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::cerr << usage;
        return usageError;
    }

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "skarnel-render: error: " << failure.message << "\n";
        return failure.code;
    }
}
