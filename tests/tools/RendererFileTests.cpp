// The renderer against the files and disks of the outside world: headers that lie, every
// encoding libsndfile reads, a disk that fills up, and what it reports about levels.
#include "ExpectedParameters.h"
#include "Progress.h"
#include "Quantiser.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

// Runs the renderer; 'diskBytes' >= 0 preloads a write() that runs out of space after that many bytes.
Result runRenderer (const juce::StringArray& args, long long diskBytes = -1)
{
    juce::StringArray command;
    if (diskBytes >= 0)
        command.addArray ({ "env", juce::String ("LD_PRELOAD=") + SKARNEL_NOSPACE_SHIM, "SKARNEL_TEST_DISK_BYTES=" + juce::String (diskBytes) });
    command.add (SKARNEL_RENDER_BINARY);
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return { (int) process.getExitCode(), output };
}

// Runs the renderer with 'input' piped into its standard input ("-" stands for it in 'args').
Result runRendererFromPipe (const juce::File& input, const juce::StringArray& args)
{
    auto command = "cat " + input.getFullPathName().quoted() + " | " + juce::String (SKARNEL_RENDER_BINARY).quoted();
    for (const auto& a : args)
        command << " " << a.quoted();
    juce::ChildProcess shell;
    if (! shell.start (juce::StringArray { "sh", "-c", command }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = shell.readAllProcessOutput();
    shell.waitForProcessToFinish (120000);
    return { (int) shell.getExitCode(), output };
}

struct Audio
{
    int channels = 0, rate = 0;
    std::vector<float> samples; // interleaved
    juce::int64 frames() const { return channels > 0 ? (juce::int64) samples.size() / channels : 0; }
};

Audio testSignal (int channels, int rate, int frames)
{
    Audio a { channels, rate, std::vector<float> ((size_t) (channels * frames)) };
    juce::Random random (42);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            a.samples[(size_t) (i * channels + c)] = 0.4f * std::sin (0.031f * (float) i * (float) (c + 1)) + 0.05f * (random.nextFloat() - 0.5f);
    return a;
}

bool writeFile (const juce::File& file, int format, const Audio& audio)
{
    SF_INFO info {};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;
    const auto written = sf_writef_float (handle, audio.samples.data(), audio.frames());
    return sf_close (handle) == 0 && written == audio.frames();
}

Audio readFile (const juce::File& file)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return {};
    Audio a { info.channels, info.samplerate, std::vector<float> ((size_t) (info.frames * info.channels)) };
    a.samples.resize ((size_t) (sf_readf_float (handle, a.samples.data(), info.frames) * info.channels));
    sf_close (handle);
    return a;
}

// A 16-bit stereo WAV written byte by byte, so that its header can lie.
juce::MemoryBlock pcmWav (const Audio& audio, juce::uint32 claimedDataBytes, juce::uint32 claimedRiffBytes)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) audio.samples.size() * 2;
    out.write ("RIFF", 4);
    out.writeInt ((int) claimedRiffBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) audio.channels);
    out.writeInt (audio.rate);
    out.writeInt (audio.rate * audio.channels * 2);
    out.writeShort ((short) (audio.channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    for (const auto s : audio.samples)
        out.writeShort ((short) juce::roundToInt (s * 32767.0f));
    juce::ignoreUnused (dataBytes);
    return out.getMemoryBlock();
}

struct RendererFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Every file in 'folder', hidden ones included: a temporary left behind would show here.
    juce::StringArray namesIn (const juce::File& folder) const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (RendererFiles, HeadersThatLieAreReadForWhatTheFileHolds)
{
    const auto audio = testSignal (2, 44100, 20000);
    const auto honestBytes = 36 + (juce::uint32) audio.samples.size() * 2;
    const auto honest = pcmWav (audio, (juce::uint32) audio.samples.size() * 2, honestBytes);
    ASSERT_TRUE (file ("honest.wav").replaceWithData (honest.getData(), honest.getSize()));
    ASSERT_EQ (runRenderer ({ path ("honest.wav"), path ("honest-out.wav") }).exitCode, 0);
    const auto reference = readFile (file ("honest-out.wav"));
    ASSERT_EQ (reference.frames(), 20000);

    const auto streamed = pcmWav (audio, 0xFFFFFFFFu, 0xFFFFFFFFu); // what a writer to a pipe leaves
    const auto tenTimes = pcmWav (audio, (juce::uint32) audio.samples.size() * 20, honestBytes * 10);
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames;
    } cases[] = {
        { "streamed", streamed, 20000 },
        { "cut-in-half", juce::MemoryBlock (honest.getData(), 44 + (size_t) audio.samples.size()), 10000 },
        { "ten-times", tenTimes, 20000 },
    };
    for (const auto& c : cases)
    {
        const auto in = file (juce::String (c.name) + ".wav"), out = file (juce::String (c.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto r = runRenderer ({ in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains ("warning:") && r.output.contains ("header")) << c.name << ": " << r.output;

        // What the file holds renders exactly as the same audio from an honest file.
        const auto rendered = readFile (out);
        ASSERT_EQ (rendered.frames(), c.frames) << c.name;
        EXPECT_TRUE (std::equal (rendered.samples.begin(), rendered.samples.end(), reference.samples.begin())) << c.name;
    }
    EXPECT_FALSE (runRenderer ({ path ("honest.wav"), path ("again.wav") }).output.contains ("warning")) << "an honest header warns of nothing";
}

TEST_F (RendererFiles, EveryEncodingReadsAndRendersFromAFileAndFromAPipe)
{
    const struct
    {
        const char* name;
        int format;
        int rate;
        bool exactLength; // ADPCM pads to whole blocks, lossy codecs to whole frames
    } encodings[] = {
        { "pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, true },
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, true },
        { "pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, true },
        { "pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, true },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, true },
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, true },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 44100, true },
        { "alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, true },
        { "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, true },
        { "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, false },
        { "msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, false },
        { "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 48000, true },
        { "sony.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 48000, true },
        { "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, true },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, true },
        { "lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, true },
        { "apple.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 44100, true },
        { "sun.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, true },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, false },
    };
    for (const auto& e : encodings)
    {
        const auto in = file (e.name);
        ASSERT_TRUE (writeFile (in, e.format, testSignal (2, e.rate, e.rate / 4))) << e.name;
        const auto decoded = readFile (in);

        // Bypassed, the output is the audio as decoded, sample for sample.
        const auto out = file (juce::String (e.name) + ".out.wav");
        const auto r = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--bypass" });
        ASSERT_EQ (r.exitCode, 0) << e.name << ": " << r.output;
        const auto rendered = readFile (out);
        EXPECT_EQ (rendered.rate, e.rate) << e.name;
        ASSERT_EQ (rendered.frames(), decoded.frames()) << e.name;
        EXPECT_TRUE (rendered.samples == decoded.samples) << e.name;
        if (e.exactLength)
        {
            EXPECT_EQ (decoded.frames(), e.rate / 4) << e.name;
        }

        // Through a pipe, the same frames as from the file, and nothing more to warn about.
        const auto piped = file (juce::String (e.name) + ".piped.wav");
        const auto p = runRendererFromPipe (in, { "-", piped.getFullPathName(), "--bypass" });
        ASSERT_EQ (p.exitCode, 0) << e.name << " through a pipe: " << p.output;
        EXPECT_TRUE (readFile (piped).samples == rendered.samples) << e.name << " through a pipe";
        EXPECT_EQ (p.output.contains ("warning"), r.output.contains ("warning")) << e.name << ": " << p.output;

        // And a preset renders something else.
        const auto processed = runRenderer ({ in.getFullPathName(), path (juce::String (e.name) + ".fx.wav"), "--preset", "Destroyer" });
        EXPECT_EQ (processed.exitCode, 0) << e.name << ": " << processed.output;
    }
}

TEST_F (RendererFiles, AnEmptyFileIsRefusedThroughAPipeAsByPath)
{
    const auto empty = file ("empty.wav");
    ASSERT_TRUE (empty.replaceWithData (pcmWav (Audio { 2, 48000, {} }, 0, 36).getData(), 36 + 8));
    const auto byPath = runRenderer ({ empty.getFullPathName(), path ("a.wav") });
    const auto piped = runRendererFromPipe (empty, { "-", path ("b.wav") });
    EXPECT_EQ (byPath.exitCode, 3) << byPath.output;
    EXPECT_EQ (piped.exitCode, 3) << piped.output;
    EXPECT_TRUE (piped.output.contains ("holds no audio")) << piped.output;
    EXPECT_FALSE (file ("b.wav").exists());
}

TEST_F (RendererFiles, AFullDiskFailsLoudlyAndLeavesNoFile)
{
    const auto in = file ("in.wav");
    ASSERT_TRUE (writeFile (in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 44100, 11025)));
    const auto inputFiles = namesIn (dir);

    // One render, running out of space part-way through the audio.
    auto r = runRenderer ({ in.getFullPathName(), path ("out.wav"), "--bits", "16" }, 20000);
    EXPECT_EQ (r.exitCode, 4) << r.output;
    EXPECT_TRUE (r.output.contains ("no space left on device")) << r.output;
    EXPECT_FALSE (r.output.contains ("wrote")) << r.output;
    EXPECT_EQ (namesIn (dir), inputFiles) << "neither the output nor a temporary file is left";

    // Every preset, with room for two and a half files.
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), path ("one.wav") }).exitCode, 0);
    const auto oneFile = file ("one.wav").getSize();
    const auto bank = file ("bank");
    r = runRenderer ({ in.getFullPathName(), "--all-presets", bank.getFullPathName() }, oneFile * 5 / 2);
    EXPECT_EQ (r.exitCode, 4) << r.output;
    EXPECT_TRUE (r.output.contains ("no space left on device") && r.output.contains ("2 of " + juce::String (skarnel::expected::numPresets) + " files were written")) << r.output;
    const auto written = namesIn (bank);
    ASSERT_EQ (written.size(), 2) << written.joinIntoString (", ");
    for (const auto& name : written)
        EXPECT_EQ (readFile (bank.getChildFile (name)).frames(), 11025) << name << " is complete";

    // The plot, when the audio fitted but the picture does not.
    r = runRenderer ({ in.getFullPathName(), path ("plotted.wav"), "--plot", path ("plot.png") }, oneFile + 1000);
    EXPECT_EQ (r.exitCode, 4) << r.output;
    EXPECT_TRUE (r.output.contains ("plot.png") && r.output.contains ("no space left on device")) << r.output;
    EXPECT_FALSE (file ("plot.png").exists());
    EXPECT_EQ (namesIn (dir).joinIntoString (","), "in.wav,one.wav,plotted.wav") << "no temporary file is left";
}

TEST_F (RendererFiles, BypassGivesTheInputBackBitForBit)
{
    const struct
    {
        const char* in;
        int format;
        const char* out;
        juce::StringArray extra;
    } cases[] = {
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "float-out.wav", {} },
        { "int24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "int24-out.aiff", { "--bits", "24" } },
        { "mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "mono16-out.flac", { "--bits", "16", "--block", "37" } },
    };
    for (const auto& c : cases)
    {
        const auto channels = juce::String (c.in).startsWith ("mono") ? 1 : 2;
        ASSERT_TRUE (writeFile (file (c.in), c.format, testSignal (channels, 44100, 30000)));
        juce::StringArray args { path (c.in), path (c.out), "--bypass" };
        args.addArray (c.extra);
        const auto r = runRenderer (args);
        ASSERT_EQ (r.exitCode, 0) << c.in << ": " << r.output;
        const auto input = readFile (file (c.in)), output = readFile (file (c.out));
        ASSERT_EQ (output.frames(), input.frames()) << c.in;
        EXPECT_TRUE (output.samples == input.samples) << c.in << ": not the input, bit for bit";
    }
}

TEST_F (RendererFiles, PeakAndClippedSamplesAreReported)
{
    // Seven samples at 1.5 (+3.5 dBFS) in a quiet sine; bypassed, they reach the output.
    auto audio = testSignal (2, 44100, 20000);
    for (int k = 0; k < 7; ++k)
        audio.samples[(size_t) (1000 + 997 * k)] = (k % 2 == 0 ? 1.5f : -1.5f);
    ASSERT_TRUE (writeFile (file ("hot.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, audio));

    auto r = runRenderer ({ path ("hot.wav"), path ("hot16.wav"), "--bypass", "--bits", "16" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("peak 3.5 dBFS before clipping") && r.output.contains ("7 samples clipped to 16 bits")) << r.output;

    r = runRenderer ({ path ("hot.wav"), path ("hotfloat.wav"), "--bypass" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("peak 3.5 dBFS") && ! r.output.contains ("clipp")) << r.output;
    EXPECT_EQ (readFile (file ("hotfloat.wav")).samples[1000], 1.5f) << "float output is never clipped";

    r = runRenderer ({ path ("hot.wav"), path ("quiet24.wav"), "--bits", "24", "--set", "masterVolume=-24", "--set", "dryWet=1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("nothing clipped to 24 bits") && ! r.output.contains ("before clipping")) << r.output;
    EXPECT_FALSE (r.output.contains ("output limit")) << r.output;

    // Beyond the plug-in's output limit (+-2, +6 dBFS), bypassed or not, samples are held
    // there, and the summary counts them.
    for (int k = 0; k < 3; ++k)
        audio.samples[(size_t) (5000 + 101 * k)] = (k % 2 == 0 ? 3.0f : -5.0f);
    ASSERT_TRUE (writeFile (file ("hotter.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, audio));
    r = runRenderer ({ path ("hotter.wav"), path ("limited.wav"), "--bypass" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("peak 6.0 dBFS") && r.output.contains ("3 samples held at the output limit (6.0 dBFS)")) << r.output;
    EXPECT_EQ (readFile (file ("limited.wav")).samples[5000], 2.0f);
}

TEST_F (RendererFiles, StandardInputVersionAndFlacOutput)
{
    ASSERT_TRUE (writeFile (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, testSignal (2, 48000, 24000)));
    ASSERT_EQ (runRenderer ({ path ("in.wav"), path ("from-file.wav"), "--bits", "24", "--preset", "4" }).exitCode, 0);

    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "sh", "-c", juce::String ("cat \"") + path ("in.wav") + "\" | \"" + SKARNEL_RENDER_BINARY + "\" - \"" + path ("from-pipe.flac") + "\" --preset 4" }));
    const auto output = shell.readAllProcessOutput();
    shell.waitForProcessToFinish (60000);
    ASSERT_EQ (shell.getExitCode(), 0u) << output;
    EXPECT_TRUE (readFile (file ("from-pipe.flac")).samples == readFile (file ("from-file.wav")).samples)
        << "24-bit FLAC from standard input holds what 24-bit WAV from the file holds";

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_TRUE (version.output.startsWith ("skarnel-render ") && version.output.containsAnyOf ("0123456789")) << version.output;
    const auto help = runRenderer ({ "--help" });
    for (const auto* fact : { "exit codes", "FLAC", "MP3", "from 0", "example", "dither" })
        EXPECT_TRUE (help.output.contains (fact)) << fact;
}

TEST (RendererProgress, TheLineFitsTheTerminalAndSaysSpeedAndTimeLeft)
{
    for (const int columns : { 20, 40, 80, 200 })
    {
        const auto line = skarnel::render::ProgressBar::format ("a very long output file name indeed.wav", 0.42, 83.4, 75.0, 10.0, true, columns);
        EXPECT_LT (line.length(), columns) << line;
        if (columns >= 40)
        {
            EXPECT_TRUE (line.contains ("42%") && line.contains ("83x") && line.contains ("1:15 left")) << line;
        }
    }
    const auto unknown = skarnel::render::ProgressBar::format ("stdin", 0.0, 2.5, 0.0, 125.0, false, 80);
    EXPECT_TRUE (unknown.contains ("2:05 done") && unknown.contains ("2.5x")) << unknown;
}

TEST (RendererQuantiser, RoundsToTheNearestStepOfTheFilesDepth)
{
    // Values in steps of the file's depth, and the step each must become (ties to even).
    const struct
    {
        double steps;
        int expected;
    } cases[] = { { -0.4, 0 }, { 0.6, 1 }, { -0.6, -1 }, { -2.5, -2 }, { 2.5, 2 }, { 1.5, 2 }, { 3.0, 3 }, { -3.0, -3 } };
    for (const auto bits : { 16, 24 })
    {
        skarnel::render::Quantiser quantise (bits, false);
        const auto step = std::ldexp (1.0, 1 - bits);
        for (const auto& c : cases)
            EXPECT_EQ (quantise ((float) (c.steps * step)) >> (32 - bits), c.expected) << bits << " bits, " << c.steps << " steps";
        // Full scale and beyond are held at the extreme steps.
        EXPECT_EQ (quantise (1.0f), INT32_MAX - ((1 << (32 - bits)) - 1)) << bits;
        EXPECT_EQ (quantise (1.5f), quantise (1.0f)) << bits;
        EXPECT_EQ (quantise (-1.5f), INT32_MIN) << bits;
    }
}

TEST_F (RendererFiles, SixteenBitFilesAreDitheredAndRoundedWithoutOffset)
{
    // A sine at -130 dBFS, far below one 16-bit step (about -96 dBFS), plus digital silence.
    const int rate = 48000, frames = rate;
    Audio quiet { 1, rate, std::vector<float> ((size_t) frames) };
    const auto amplitude = std::pow (10.0, -130.0 / 20.0);
    for (int i = 0; i < frames / 2; ++i)
        quiet.samples[(size_t) i] = (float) (amplitude * std::sin (0.05 * i));
    ASSERT_TRUE (writeFile (file ("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, quiet));

    const auto read16 = [&] (const juce::String& name) {
        SF_INFO info {};
        std::vector<short> values ((size_t) frames);
        if (auto* handle = sf_open (path (name).toRawUTF8(), SFM_READ, &info))
        {
            values.resize ((size_t) sf_readf_short (handle, values.data(), frames));
            sf_close (handle);
        }
        return values;
    };

    const auto plain = runRenderer ({ path ("quiet.wav"), path ("plain.wav"), "--bypass", "--bits", "16", "--no-dither" });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_FALSE (plain.output.contains ("dither")) << plain.output;
    for (const auto v : read16 ("plain.wav"))
        ASSERT_EQ (v, 0) << "rounded without dither, a signal this quiet is silence (no offset of half a step)";

    const auto dithered = runRenderer ({ path ("quiet.wav"), path ("dithered.wav"), "--bypass", "--bits", "16" });
    ASSERT_EQ (dithered.exitCode, 0) << dithered.output;
    EXPECT_TRUE (dithered.output.contains ("16-bit WAV, TPDF dither")) << dithered.output;
    const auto values = read16 ("dithered.wav");
    ASSERT_EQ ((int) values.size(), frames);
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < frames / 2; ++i)
    {
        sum += values[(size_t) i];
        squares += (double) values[(size_t) i] * values[(size_t) i];
        ASSERT_LE (std::abs (values[(size_t) i]), 1) << "TPDF dither spans one step either way";
    }
    EXPECT_LT (std::abs (sum / (frames / 2)), 0.02) << "the dither has no offset";
    // Triangular noise of one step either way leaves a quarter of the samples at +-1.
    EXPECT_NEAR (std::sqrt (squares / (frames / 2)), 0.5, 0.02) << "TPDF noise of one step";
    for (int i = frames / 2; i < frames; ++i)
        ASSERT_EQ (values[(size_t) i], 0) << "digital silence stays silent";
}

TEST_F (RendererFiles, MetadataIsCarriedOverOrNamedAsLost)
{
    // A broadcast WAV with its description block and text fields, as a recorder writes it.
    const auto in = file ("take.wav");
    {
        SF_INFO info { 0, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0, 0 };
        auto* handle = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (handle, nullptr);
        SF_BROADCAST_INFO bext {};
        std::strncpy (bext.description, "Scene 4 take 2", sizeof (bext.description));
        std::strncpy (bext.originator, "Field recorder", sizeof (bext.originator));
        std::memcpy (bext.origination_date, "2026-12-13", sizeof (bext.origination_date)); // not nul-terminated
        std::memcpy (bext.origination_time, "10:20:30", sizeof (bext.origination_time));
        bext.time_reference_low = 172800000u; // one hour in at 48 kHz
        bext.time_reference_high = 1u;
        ASSERT_EQ (sf_command (handle, SFC_SET_BROADCAST_INFO, &bext, sizeof (bext)), SF_TRUE);
        sf_set_string (handle, SF_STR_TITLE, "Night Street");
        sf_set_string (handle, SF_STR_ARTIST, "A. Sound");
        const auto audio = testSignal (2, 48000, 4800);
        sf_writef_float (handle, audio.samples.data(), 4800);
        sf_close (handle);
    }

    const auto readBack = [&] (const juce::String& name, SF_BROADCAST_INFO& bext, bool& hasBext) {
        SF_INFO info {};
        std::map<int, juce::String> strings;
        auto* handle = sf_open (path (name).toRawUTF8(), SFM_READ, &info);
        if (handle == nullptr)
            return strings;
        for (const auto field : { SF_STR_TITLE, SF_STR_ARTIST })
            if (const auto* text = sf_get_string (handle, field))
                strings[field] = text;
        hasBext = sf_command (handle, SFC_GET_BROADCAST_INFO, &bext, sizeof (bext)) == SF_TRUE;
        sf_close (handle);
        return strings;
    };

    for (const auto& args : { juce::StringArray { "out.wav" }, juce::StringArray { "out24.wav", "--bypass", "--bits", "24" } })
    {
        juce::StringArray command { in.getFullPathName(), path (args[0]) };
        for (int i = 1; i < args.size(); ++i)
            command.add (args[i]);
        const auto r = runRenderer (command);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_FALSE (r.output.contains ("warning")) << r.output;
        SF_BROADCAST_INFO bext {};
        bool hasBext = false;
        const auto strings = readBack (args[0], bext, hasBext);
        ASSERT_TRUE (hasBext) << args[0];
        EXPECT_STREQ (bext.description, "Scene 4 take 2");
        EXPECT_STREQ (bext.originator, "Field recorder");
        EXPECT_EQ (bext.time_reference_low, 172800000u);
        EXPECT_EQ (bext.time_reference_high, 1u);
        EXPECT_EQ (strings.count (SF_STR_TITLE) ? strings.at (SF_STR_TITLE) : juce::String(), "Night Street") << args[0];
        EXPECT_EQ (strings.count (SF_STR_ARTIST) ? strings.at (SF_STR_ARTIST) : juce::String(), "A. Sound") << args[0];
    }

    // FLAC keeps the text but has no place for the description block: it says so.
    const auto flac = runRenderer ({ in.getFullPathName(), path ("out.flac") });
    ASSERT_EQ (flac.exitCode, 0) << flac.output;
    EXPECT_TRUE (flac.output.contains ("warning") && flac.output.contains ("bext")) << flac.output;
    SF_BROADCAST_INFO bext {};
    bool hasBext = false;
    const auto strings = readBack ("out.flac", bext, hasBext);
    EXPECT_EQ (strings.count (SF_STR_TITLE) ? strings.at (SF_STR_TITLE) : juce::String(), "Night Street");
}

// Where the chunk 'id' starts in a RIFF/RF64 (little-endian sizes), AIFF (big-endian) or
// W64 (GUIDs, 64-bit sizes) file, or -1.
long chunkAt (const juce::MemoryBlock& bytes, const char* id, bool bigEndian, bool wave64)
{
    const auto* d = static_cast<const unsigned char*> (bytes.getData());
    const auto n = (long) bytes.getSize();
    long position = wave64 ? 40 : 12;
    while (position + (wave64 ? 24 : 8) <= n)
    {
        if (std::memcmp (d + position, id, 4) == 0)
            return position;
        juce::uint64 size = 0;
        if (wave64)
            for (int i = 7; i >= 0; --i) size = (size << 8) | d[position + 16 + i];
        else if (bigEndian)
            for (int i = 0; i < 4; ++i) size = (size << 8) | d[position + 4 + i];
        else
            for (int i = 3; i >= 0; --i) size = (size << 8) | d[position + 4 + i];
        position = wave64 ? position + (long) ((size + 7) / 8 * 8) : position + 8 + (long) size + (long) (size & 1);
    }
    return -1;
}

void putNumber (juce::MemoryBlock& bytes, long at, juce::uint64 value, int width, bool bigEndian)
{
    auto* d = static_cast<unsigned char*> (bytes.getData());
    for (int i = 0; i < width; ++i)
        d[at + (bigEndian ? width - 1 - i : i)] = (unsigned char) (value >> (8 * i));
}

TEST_F (RendererFiles, AFileWhoseHeaderClaimsTooLittleRendersAllItHolds)
{
    const auto audio = testSignal (2, 48000, 48000);
    const struct
    {
        const char* name;
        int format;
        std::function<void (juce::MemoryBlock&)> damage;
    } cases[] = {
        { "half.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, [] (juce::MemoryBlock& b) { putNumber (b, chunkAt (b, "data", false, false) + 4, 48000 * 2, 4, false); } },
        { "crashed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, [] (juce::MemoryBlock& b) {
              putNumber (b, 4, 0, 4, false);
              putNumber (b, chunkAt (b, "data", false, false) + 4, 0, 4, false); } },
        { "short.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, [] (juce::MemoryBlock& b) { putNumber (b, chunkAt (b, "ds64", false, false) + 8 + 8, 1000 * 6, 8, false); } },
        { "short.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, [] (juce::MemoryBlock& b) { putNumber (b, chunkAt (b, "data", false, true) + 16, 24 + 1000 * 4, 8, false); } },
        { "short.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, [] (juce::MemoryBlock& b) {
              const auto comm = chunkAt (b, "COMM", true, false), ssnd = chunkAt (b, "SSND", true, false);
              putNumber (b, comm + 8 + 2, 1000, 4, true);
              putNumber (b, ssnd + 4, 8 + 1000 * 4, 4, true); } },
    };
    for (const auto& c : cases)
    {
        const auto intact = file (juce::String ("intact-") + c.name);
        ASSERT_TRUE (writeFile (intact, c.format, audio)) << c.name;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (intact.loadFileAsData (bytes));
        c.damage (bytes);
        const auto damaged = file (c.name);
        ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto reference = runRenderer ({ intact.getFullPathName(), path (juce::String (c.name) + ".ref.wav"), "--bypass" });
        ASSERT_EQ (reference.exitCode, 0) << c.name << ": " << reference.output;
        for (const auto piped : { false, true })
        {
            const auto out = file (juce::String (c.name) + (piped ? ".piped.wav" : ".out.wav"));
            const auto r = piped ? runRendererFromPipe (damaged, { "-", out.getFullPathName(), "--bypass" })
                                 : runRenderer ({ damaged.getFullPathName(), out.getFullPathName(), "--bypass" });
            ASSERT_EQ (r.exitCode, 0) << c.name << (piped ? " piped" : "") << ": " << r.output;
            EXPECT_EQ (readFile (out).frames(), 48000) << c.name << (piped ? " piped" : "");
            EXPECT_TRUE (readFile (out).samples == readFile (file (juce::String (c.name) + ".ref.wav")).samples) << c.name;
            EXPECT_EQ (r.output.indexOf ("warning:"), r.output.lastIndexOf ("warning:")) << c.name << ": one warning, " << r.output;
            EXPECT_TRUE (r.output.contains ("runs on to the end of the file")) << c.name << ": " << r.output;
        }
    }
}

TEST_F (RendererFiles, ACutFlacStreamRendersWhatItHolds)
{
    ASSERT_TRUE (writeFile (file ("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, testSignal (2, 48000, 96000)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("whole.flac").loadFileAsData (bytes));
    ASSERT_TRUE (file ("cut.flac").replaceWithData (bytes.getData(), bytes.getSize() / 2));

    const auto whole = readFile (file ("whole.flac"));
    for (const auto piped : { false, true })
    {
        const auto out = file (piped ? "piped.wav" : "out.wav");
        const auto r = piped ? runRendererFromPipe (file ("cut.flac"), { "-", out.getFullPathName(), "--bypass" })
                             : runRenderer ({ path ("cut.flac"), out.getFullPathName(), "--bypass" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("breaks off")) << r.output;
        const auto rendered = readFile (out);
        // About half of the audio, and exactly the start of it.
        EXPECT_GT (rendered.frames(), 96000 / 3) << r.output;
        EXPECT_LT (rendered.frames(), 96000) << r.output;
        ASSERT_LE (rendered.samples.size(), whole.samples.size());
        EXPECT_TRUE (std::equal (rendered.samples.begin(), rendered.samples.end(), whole.samples.begin()));
    }
}

namespace
{
// A 997 Hz sine at -20 dBFS in both channels, which reads -20.0 LUFS (BS.1770 is
// calibrated so that this tone in one channel reads its level minus 3 dB; two channels add
// 3 dB), with no loudness range, and a true peak of -20 dBTP.
Audio calibrationTone (int seconds)
{
    constexpr int rate = 48000;
    Audio tone { 2, rate, std::vector<float> ((size_t) (2 * rate * seconds)) };
    const auto amplitude = std::pow (10.0, -20.0 / 20.0);
    for (int i = 0; i < rate * seconds; ++i)
        tone.samples[(size_t) (2 * i)] = tone.samples[(size_t) (2 * i + 1)] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate));
    return tone;
}

// Integrated loudness, range and true peak as a render prints them for 'side' ("loudness
// in" or "out").
std::tuple<double, double, double> loudnessFigures (const juce::String& printed, const char* side)
{
    const auto part = printed.fromFirstOccurrenceOf (juce::String ("; ") + side + " ", false, false).upToFirstOccurrenceOf (";", false, false);
    return { part.getDoubleValue(),
             part.fromFirstOccurrenceOf ("range ", false, false).getDoubleValue(),
             part.fromFirstOccurrenceOf ("true peak ", false, false).getDoubleValue() };
}
} // namespace

TEST_F (RendererFiles, LoudnessOfAKnownSignal)
{
    ASSERT_TRUE (writeFile (file ("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, calibrationTone (10)));

    const auto r = runRenderer ({ path ("tone.wav"), path ("out.wav"), "--bypass", "--plot", path ("tone.png") });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const auto* side : { "loudness in", "out" })
    {
        const auto [integrated, range, truePeak] = loudnessFigures (r.output, side);
        EXPECT_NEAR (integrated, -20.0, 0.1) << side << ": " << r.output;
        EXPECT_NEAR (range, 0.0, 0.1) << side << ": " << r.output;
        EXPECT_NEAR (truePeak, -20.0, 0.1) << side << ": " << r.output;
    }
    EXPECT_TRUE (file ("tone.png").existsAsFile());
}

TEST_F (RendererFiles, NonFiniteInputSamplesAreMeasuredAsThePluginTakesThemAndCounted)
{
    // The calibration tone with a NaN and both infinities in it. The plug-in takes each as
    // silence, so the input must measure as the same tone with zeros in their place does
    // (the gaps lift the true peak a little), not as -inf.
    const int broken[] = { 1000, 50001, 120000 };
    auto tone = calibrationTone (5);
    for (const auto at : broken)
        tone.samples[(size_t) at] = 0.0f;
    ASSERT_TRUE (writeFile (file ("zeroed.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone));
    tone.samples[(size_t) broken[0]] = std::numeric_limits<float>::quiet_NaN();
    tone.samples[(size_t) broken[1]] = std::numeric_limits<float>::infinity();
    tone.samples[(size_t) broken[2]] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE (writeFile (file ("broken.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone));

    const auto zeroed = runRenderer ({ path ("zeroed.wav"), path ("zeroed-out.wav"), "--bypass" });
    ASSERT_EQ (zeroed.exitCode, 0) << zeroed.output;
    EXPECT_FALSE (zeroed.output.contains ("warning")) << "a clean input warns of nothing: " << zeroed.output;
    const auto r = runRenderer ({ path ("broken.wav"), path ("out.wav"), "--bypass" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("warning: the input holds 3 samples that are not a number or infinite")) << r.output;
    for (const auto* side : { "loudness in", "out" })
    {
        const auto [integrated, range, truePeak] = loudnessFigures (r.output, side);
        EXPECT_NEAR (integrated, -20.0, 0.1) << side << ": " << r.output;
        EXPECT_NEAR (truePeak, -20.0, 2.0) << side << ": " << r.output;
        EXPECT_EQ (loudnessFigures (r.output, side), loudnessFigures (zeroed.output, side)) << side << ": " << r.output;
    }
    const auto rendered = readFile (file ("out.wav"));
    ASSERT_EQ (rendered.samples.size(), tone.samples.size());
    EXPECT_TRUE (rendered.samples == readFile (file ("zeroed-out.wav")).samples);
}

TEST_F (RendererFiles, EveryTextFieldIsKeptOrNamedAsLost)
{
    // A FLAC with every text field libsndfile knows (FLAC holds them all), rendered to each
    // output container: each field must come back or be named in the warning, never both.
    const struct
    {
        int id;
        const char* name;
    } fields[] = {
        { SF_STR_TITLE, "title" }, { SF_STR_ARTIST, "artist" }, { SF_STR_COMMENT, "comment" }, { SF_STR_COPYRIGHT, "copyright" },
        { SF_STR_SOFTWARE, "software" }, { SF_STR_DATE, "date" }, { SF_STR_ALBUM, "album" }, { SF_STR_LICENSE, "license" },
        { SF_STR_TRACKNUMBER, "track number" }, { SF_STR_GENRE, "genre" },
    };
    const auto in = file ("tagged.flac");
    {
        SF_INFO info { 0, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, 0 };
        auto* handle = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (handle, nullptr);
        for (const auto& f : fields)
            ASSERT_EQ (sf_set_string (handle, f.id, (juce::String ("the ") + f.name).toRawUTF8()), 0) << f.name;
        const auto audio = testSignal (2, 48000, 4800);
        sf_writef_float (handle, audio.samples.data(), 4800);
        sf_close (handle);
    }

    for (const auto* out : { "out.wav", "out.aiff", "out.flac" })
    {
        const auto r = runRenderer ({ in.getFullPathName(), path (out) });
        ASSERT_EQ (r.exitCode, 0) << out << ": " << r.output;
        const auto warning = r.output.fromFirstOccurrenceOf ("warning:", false, false).upToFirstOccurrenceOf ("\n", false, false);

        SF_INFO info {};
        auto* handle = sf_open (path (out).toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (handle, nullptr) << out;
        int kept = 0;
        for (const auto& f : fields)
        {
            const auto* text = sf_get_string (handle, f.id);
            // libsndfile adds its own name to the software field it writes.
            const auto isKept = text != nullptr && juce::String::fromUTF8 (text).startsWith (juce::String ("the ") + f.name);
            kept += isKept ? 1 : 0;
            EXPECT_NE (isKept, warning.contains (f.name)) << out << ", " << f.name << (isKept ? ": kept, and named as lost" : ": lost without a word") << "; " << r.output;
        }
        sf_close (handle);
        EXPECT_GE (kept, 5) << out << ": title, artist, comment, copyright and software fit every container";
    }
}
