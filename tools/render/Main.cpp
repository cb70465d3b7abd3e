// skarnel-render: runs audio files through the plug-in's own processing, offline.
#include "AudioInput.h"
#include "AudioOutput.h"
#include "CommandLine.h"
#include "TemporaryFiles.h"
#include "DemoSignal.h"
#include "Plot.h"
#include "Progress.h"
#include "Render.h"
#include "Usage.h"
#include "SkarnelIdentity.h"
#include "dsp/ProcessingChain.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace skarnel;
using namespace skarnel::dsp;

using namespace skarnel::render;

namespace
{
constexpr double demoSampleRate = 48000.0;

// Whether descriptor 0 was open when the program started. Closed, the framework's first
// descriptor of its own (the message loop's socket) would become descriptor 0, and "-"
// would wait on it for ever; holdStandardInput() keeps the place taken instead.
bool standardInputWasOpen = true;

// Run first thing in main(), before the framework opens anything.
void holdStandardInput()
{
    if (fcntl (STDIN_FILENO, F_GETFD) == -1 && errno == EBADF)
    {
        standardInputWasOpen = false;
        open ("/dev/null", O_RDONLY); // the lowest free descriptor: 0
    }
}

juce::File absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The input is checked before the output, so that a missing input is reported as such
// whatever waits at the output's name (opening it checks again). "-" is refused when
// standard input cannot carry a file: closed, or a terminal, where a run would wait
// silently for audio nobody will type.
void checkInput (const Options& o)
{
    if (o.demo)
        return;
    if (o.input != "-")
    {
        const auto source = absolute (o.input);
        if (source.isDirectory())
            throw Failure { inputError, "cannot read " + source.getFullPathName() + ": it is a folder, not a file" };
        if (! source.exists())
            throw Failure { inputError, "cannot read " + source.getFullPathName() + ": no such file" };
        return;
    }
    if (! standardInputWasOpen)
        throw Failure { inputError, "cannot read standard input: it is closed" };
    if (isatty (STDIN_FILENO))
        throw Failure { usageError, "standard input is a terminal: pipe a file into it" };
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

// The demo phrase, made in code, as a source like any file.
class DemoSource final : public FrameSource
{
public:
    DemoSource() : audio (makeDemoSignal (demoSampleRate)) {}
    int channels() const override { return audio.getNumChannels(); }
    double sampleRate() const override { return demoSampleRate; }
    std::optional<juce::int64> expectedFrames() const override { return audio.getNumSamples(); }
    int read (float* interleaved, int frames) override
    {
        const auto n = juce::jmin (frames, audio.getNumSamples() - position);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels(); ++c)
                interleaved[i * channels() + c] = audio.getSample (c, position + i);
        position += n;
        return n;
    }

private:
    juce::AudioBuffer<float> audio;
    int position = 0;
};

std::unique_ptr<FrameSource> openInput (const Options& o)
{
    if (o.demo)
        return std::make_unique<DemoSource>();
    return std::make_unique<InputFile> (o.input);
}

// An output path that is a symbolic link is written through: the file it points to gets
// the audio, and the link stays a link.
juce::File throughLinks (const juce::File& target)
{
    char resolved[PATH_MAX];
    if (target.isSymbolicLink() && realpath (target.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved));
    return target;
}

// Whether two paths name the same file, whatever way each reaches it: through a link to
// the file or to a folder on its path, as another hard link, through "..". Names cannot
// tell; the device and inode can.
#ifdef _WIN32
// Windows gives no inode in stat(): a file's identity there is its volume and file index.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    const auto identity = [] (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info) {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const auto known = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return identity (a, first) && identity (b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
        && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
#else
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first = {}, second = {};
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

// Checks that 'target' may be written: not the input, not an existing file unless
// forced, in a folder that exists.
void checkDestination (const Options& o, const juce::File& target)
{
    struct stat status = {};
    if (stat (target.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode) && ! S_ISDIR (status.st_mode))
        throw Failure { outputError, target.getFullPathName() + " is not a regular file (a device, pipe or socket); "
                                                                "the renderer writes audio files, which it finishes by rewriting their header" };
    if (target.isSymbolicLink() && ! target.exists())
        throw Failure { outputError, target.getFullPathName() + " is a link to nothing" };
    if (o.input.isNotEmpty() && o.input != "-")
    {
        const auto input = absolute (o.input);
        if (target == input || isSameFile (target, input))
            throw Failure { outputError, "refusing to write the output over the input " + input.getFullPathName() };
    }
    if (target.isDirectory())
        throw Failure { outputError, target.getFullPathName() + " is a folder" };
    if (target.exists() && ! o.force)
        throw Failure { outputError, target.getFullPathName() + " exists; use --force to replace it" };
    if (! target.getParentDirectory().isDirectory())
        throw Failure { outputError, "no such folder: " + target.getParentDirectory().getFullPathName() };
}

RenderSettings settingsFrom (const Options& o, VorrikProcessor& processor)
{
    RenderSettings s;
    s.blockSize = o.blockSize;
    s.bypass = o.bypass;
    if (o.presetText)
    {
        const auto index = findPreset (processor, *o.presetText);
        if (! index)
            throw Failure { usageError, "unknown preset \"" + *o.presetText + "\" (see --list-presets; indices start at 0)" };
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
    auto text = "preset " + juce::String (juce::jmax (0, s.presetIndex)) + " \"" + processor.getProgramName (juce::jmax (0, s.presetIndex)) + "\"";
    for (const auto& [id, value] : s.values)
        text << ", " << id << "=" << value;
    return text + (s.bypass ? " (bypassed)" : "");
}

// "1 sample", "2 samples".
juce::String count (juce::int64 n, const char* thing)
{
    return juce::String (n) + " " + thing + (n == 1 ? "" : "s");
}

juce::String levelReport (const OutputLevels& levels, const OutputFormat& format)
{
    auto report = "peak " + (levels.peak > 0.0f ? juce::String (20.0 * std::log10 ((double) levels.peak), 1) + " dBFS" : juce::String ("silent"));
    // The peak is measured on what the chain gave: above full scale, a fixed-point file
    // holds less.
    if (! format.floatingPoint && levels.beyondFullScale > 0)
        report << " before clipping";
    if (! format.floatingPoint)
        report << ", " << (levels.beyondFullScale == 0 ? juce::String ("nothing") : juce::String (levels.beyondFullScale) + " samples")
               << " clipped to " << format.bits << " bits";
    if (levels.atOutputLimit > 0)
        report << ", " << count (levels.atOutputLimit, "sample") << " held at the output limit ("
               << juce::String (juce::Decibels::gainToDecibels (ProcessingChain::outputLimit), 1) << " dBFS)";
    report << "; loudness in " << levels.input.describe() << "; out " << levels.output.describe();
    return report;
}

int run (const juce::StringArray& args)
{
    const auto o = parseCommandLine (args);
    VorrikProcessor probe;
    if (o.help)
    {
        std::cout << usage;
        return ok;
    }
    if (o.version)
    {
        std::cout << "skarnel-render " << SKARNEL_RELEASE_VERSION << " (" << SKARNEL_PRODUCT_NAME << ")\n";
        return ok;
    }
    if (o.listPresets)
    {
        listPresets (probe);
        return ok;
    }
    if (o.listParams)
    {
        listParams();
        return ok;
    }

    checkInput (o);
    auto settings = settingsFrom (o, probe);

    // Every destination and the output format are checked before any audio is processed,
    // so a refused run writes nothing.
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
    for (auto& job : jobs)
    {
        checkDestination (o, job.second);
        job.second = throughLinks (job.second);
    }
    const auto plotFile = throughLinks (absolute (o.plot));
    std::unique_ptr<TemporaryFile> plotTemporary;
    if (o.plot.isNotEmpty())
    {
        if (lowerCaseExtension (plotFile) != ".png")
            throw Failure { usageError, "--plot " + plotFile.getFileName() + " must end in .png" };
        checkDestination (o, plotFile);
        plotTemporary = std::make_unique<TemporaryFile> (plotFile);
    }

    auto source = openInput (o);
    std::vector<OutputFormat> formats;
    for (const auto& job : jobs)
        formats.push_back (chooseOutputFormat (job.second, o.bits, ! o.noDither, source->channels(), source->sampleRate()));

    int written = 0;
    try
    {
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            const auto& [preset, target] = jobs[j];
            if (j > 0)
                source = openInput (o);
            settings.presetIndex = preset;
            VorrikProcessor processor;
            applySettings (processor, settings);

            std::unique_ptr<PlotRecorder> plot;
            if (o.plot.isNotEmpty())
                plot = std::make_unique<PlotRecorder> (source->channels(), source->sampleRate());

            OutputFile output (target, formats[j], source->channels(), source->sampleRate(), o.force);
            if (const auto lost = output.carryOver (source->metadata()); ! lost.isEmpty() && j == 0)
                std::cerr << "skarnel-render: warning: " << formats[j].description << " cannot hold the input's "
                          << lost.joinIntoString (", ") << "; written without\n";
            ProgressBar progress (target.getFileName(), source->sampleRate(), source->expectedFrames());
            const auto levels = renderStream (
                processor, *source, [&output] (const float* frames, int n) { output.write (frames, n); }, settings,
                [&progress] (juce::int64 done) { progress.update (done); }, plot.get());
            progress.finish();
            output.commit();
            ++written;
            std::cout << "wrote " << target.getFullPathName() << " (" << formats[j].description << ", "
                      << count (levels.frames, "frame") << ", " << levelReport (levels, formats[j]) << ")\n";

            if (levels.nonFiniteInput > 0 && j == 0)
                std::cerr << "skarnel-render: warning: the input holds " << count (levels.nonFiniteInput, "sample")
                          << " that " << (levels.nonFiniteInput == 1 ? "is" : "are")
                          << " not a number or infinite; rendered and measured as silence, as the plug-in takes them\n";
            if (auto* file = dynamic_cast<InputFile*> (source.get()))
                if (const auto warning = file->lengthWarning(); warning.isNotEmpty() && j == 0)
                    std::cerr << "skarnel-render: warning: " << warning << "\n";

            if (plot != nullptr)
            {
                writeFileSafely (*plotTemporary,
                                 plot->renderPng (juce::String (SKARNEL_PRODUCT_NAME) + ": " + describe (processor, settings),
                                                  "loudness in " + levels.input.describe() + "; out " + levels.output.describe()),
                                 o.force);
                std::cout << "wrote " << plotFile.getFullPathName() << "\n";
            }
        }
    }
    catch (Failure& failure)
    {
        if (jobs.size() > 1)
            failure.message << " (" << written << " of " << (int) jobs.size() << " files were written; none is left half-written)";
        throw;
    }
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    holdStandardInput();
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::cerr << usage;
        return usageError;
    }

    removeTemporaryFilesOnSignals();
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
