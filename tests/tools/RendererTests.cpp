// The offline renderer, run as the real binary on small generated files.
#include "ExpectedParameters.h"
#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace skarnel;
using namespace skarnel::test;

namespace
{
struct Result
{
    // The renderer's own exit status: 0 on success, 2 for bad usage, 3 for an unusable input and 4
    // for an output problem. It is -1 when the process could not be started at all.
    int exitCode;
    // Standard output and standard error in one string, so a test can look for a message without
    // knowing which stream carried it.
    juce::String output;
};

Result runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { SKARNEL_RENDER_BINARY };
    command.addArray (args);
    juce::ChildProcess process;
    constexpr auto streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
#ifdef _WIN32
    // A Windows command line, every argument quoted, so that an empty one stays.
    juce::String line;
    for (const auto& a : command)
        line << "\"" << a << "\" ";
    const auto started = process.start (line, streams);
#else
    if (args.contains (""))
    {
        // The framework drops empty arguments; a shell keeps them.
        juce::String line;
        for (const auto& a : command)
            line << "'" << a.replace ("'", "'\\''") << "' ";
        command = { "sh", "-c", line };
    }
    const auto started = process.start (command, streams);
#endif
    if (! started)
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    // On Windows the framework stops reading when the pipe is empty and the program has
    // ended, both looked at in turn: output written between the two is still in the pipe.
    output << process.readAllProcessOutput();
    return { (int) process.getExitCode(), output };
}

// Writes the buffer as a WAV, which at the default 32 bits holds float samples. The ASSERT macros
// need a void function and leave only this one, so a caller goes on after a failure here, though
// the test is already marked as failed.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    // A JUCE output stream on an existing file starts at its end, so an old file would keep its
    // bytes in front of the new header.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream and deletes it. The release has to come after the
    // null check, because a failed createWriterFor leaves the stream to this function.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// Reads a whole file as float samples. An unreadable file gives a buffer of no channels and no
// samples and leaves the rate untouched, so callers start their rate at 0.0 and check the sample
// count before they compare samples.
juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return audio;
}

struct RendererTest : ::testing::Test
{
    // Used only for a unique name, at which SetUp makes a folder. It must be declared before dir,
    // whose initialiser calls it, since members are initialised in the order of declaration.
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }
    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    // Writes a 32-bit float sine to the test folder and returns its file. The default is half a
    // second, 22050 frames at 44100 Hz, and later checks of rendered lengths count on that number.
    juce::File makeInput (const char* name, int channels, double rate = 44100.0, int samples = 22050)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        fillSine (audio, rate, 196.0, 0.6f);
        const auto file = dir.getChildFile (name);
        writeWav (file, audio, rate);
        return file;
    }
};
} // namespace

TEST_F (RendererTest, PresetRenderMatchesTheSameRenderInProcess)
{
    for (int channels : { 2, 1 })
    {
        const auto input = makeInput (channels == 2 ? "in-stereo.wav" : "in-mono.wav", channels);
        const auto out = dir.getChildFile (channels == 2 ? "out-stereo.wav" : "out-mono.wav");
        // No --bits is given, so the .wav is written as 32-bit float and the samples can be
        // compared exactly. The 22050 frames make 220 blocks of 100 with 50 left over, so the
        // short last block is compared too.
        const auto r = runRenderer ({ input.getFullPathName(), out.getFullPathName(), "--preset", "destroyer",
                                      "--set", "dryWet=0.5", "--set", "filterCutoff=3000", "--block", "100" });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        double rate = 0.0;
        auto rendered = readAudio (out, &rate);
        // Starts as the input and is processed in place further down, which turns it into the
        // reference.
        auto expected = readAudio (input);
        ASSERT_EQ (rendered.getNumChannels(), channels);
        // The render must be as long as its input. The loops below also index both buffers by
        // these counts, so a mismatch has to stop the test here.
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());
        EXPECT_EQ (rate, 44100.0);

        // The same processing, done here: preset, settings, host blocks of 100.
        VorrikProcessor processor;
        setMono (processor, channels == 1);
        // Index 10 must name the same preset as "destroyer" above. It is loaded before the two
        // parameters are set, because a preset loaded afterwards could overwrite them.
        processor.loadPreset (10);
        setParam (processor, ParamIDs::dryWet, 0.5f);
        setParam (processor, ParamIDs::filterCutoff, 3000.0f);
        processor.prepareToPlay (44100.0, 100);
        juce::MidiBuffer midi;
        processInBlocks (expected, 100, [&] (auto& b) { processor.processBlock (b, midi); });

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << c << ":" << i;
    }
}

TEST_F (RendererTest, BypassAiffAndBitDepth)
{
    const auto input = makeInput ("in.wav", 2);
    // An .aiff without --bits gets 24 bits. One step of that is 2^-23, about 1.2e-7, so rounding
    // stays well inside the 1.0e-6 allowed below.
    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("bypassed.aiff"), "--bypass" }).exitCode, 0);
    const auto bypassed = readAudio (dir.getChildFile ("bypassed.aiff"));
    const auto original = readAudio (input);
    ASSERT_EQ (bypassed.getNumSamples(), original.getNumSamples());
    // The bypassed output is the input, to 24-bit precision.
    EXPECT_NEAR (bypassed.getSample (0, 10000), original.getSample (0, 10000), 1.0e-6f);

    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("sixteen.wav"), "--bits", "16" }).exitCode, 0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Opened directly because readAudio hands back only samples and rate, not the bit depth stored
    // in the file.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (dir.getChildFile ("sixteen.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
}

TEST_F (RendererTest, DemoAllPresetsAndPlot)
{
    const auto demo = runRenderer ({ "--demo", path ("demo.wav"), "--preset", "19", "--plot", path ("demo.png") });
    ASSERT_EQ (demo.exitCode, 0) << demo.output;
    double rate = 0.0;
    const auto audio = readAudio (dir.getChildFile ("demo.wav"), &rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_GE (audio.getNumSamples(), 48000 * 4);
    EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.01f);
    const auto plot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("demo.png"));
    EXPECT_TRUE (plot.isValid());
    EXPECT_GE (plot.getWidth(), 800);

    const auto all = runRenderer ({ "--demo", "--all-presets", path ("bank") });
    ASSERT_EQ (all.exitCode, 0) << all.output;
    const auto files = dir.getChildFile ("bank").findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (files.size(), skarnel::expected::numPresets);
    EXPECT_TRUE (dir.getChildFile ("bank/19 Turn It To 11.wav").existsAsFile());

    const auto list = runRenderer ({ "--list-params" });
    EXPECT_TRUE (list.output.contains ("filterCutoff\tCutoff\t20\t20000\t1\t20000")) << list.output;
    EXPECT_TRUE (runRenderer ({ "--list-presets" }).output.contains ("21\tTavernik Bass Forward"));
}

TEST_F (RendererTest, BadInputIsRefusedClearlyAndLeavesNoFile)
{
    const auto input = makeInput ("in.wav", 2);
    dir.getChildFile ("garbage.wav").replaceWithText ("RIFF but not really a wave file at all");
    dir.getChildFile ("notes.txt").replaceWithText ("plain text");
    dir.getChildFile ("empty.wav").create();
    {
        juce::AudioBuffer<float> three (3, 1000);
        three.clear();
        writeWav (dir.getChildFile ("three.wav"), three, 44100.0);
    }
    const auto in = input.getFullPathName();
    const auto out = path ("out.wav");

    // clang-format off
    const struct { juce::StringArray args; int code; const char* message; } cases[] = {
        { { path ("missing.wav"), out }, 3, "no such file" },
        { { path ("garbage.wav"), out }, 3, "format not recognised" },
        { { path ("notes.txt"), out }, 3, "format not recognised" },
        { { path ("empty.wav"), out }, 3, "empty.wav: it is empty" },
        { { dir.getFullPathName(), out }, 3, "is a folder" },
        { { path ("three.wav"), out }, 3, "has 3 channels; only mono (1) and stereo (2)" },
        { { in, out, "--preset", "Nonexistent" }, 2, "unknown preset \"Nonexistent\"" },
        { { in, out, "--preset", juce::String (skarnel::expected::numPresets) }, 2, "unknown preset" },
        { { in, out, "--set", "volume=3" }, 2, "unknown parameter \"volume\"" },
        { { in, out, "--set", "tubeAmount=1.5" }, 2, "outside its range 0 to 1" },
        { { in, out, "--set", "masterVolume=-30" }, 2, "outside its range -24 to 12" },
        { { in, out, "--set", "dryWet=lots" }, 2, "not a number" },
        { { in, out, "--set", "dryWet=nan" }, 2, "not a number" },
        { { in, out, "--set", "masterVolume=1e400" }, 2, "outside its range -24 to 12" },
        { { in, out, "--block", "0" }, 2, "--block must be from 1 to 65536, got 0" },
        { { in, out, "--block", "1000000" }, 2, "--block must be from 1 to 65536, got 1000000" },
        { { in, out, "--bits", "12" }, 2, "--bits must be 16, 24 or 32, got 12" },
        { { in, out, "--bits", "0" }, 2, "--bits must be 16, 24 or 32, got 0" },
        { { in, out, "--bits", "-16" }, 2, "--bits must be 16, 24 or 32, got -16" },
        { { in, out, "--bits", "sixteen" }, 2, "--bits takes a whole number" },
#ifndef _WIN32
        // Windows' device names (NUL, CON) are names in every folder there: not recognised.
        { { in, "/dev/null" }, 4, "is not a regular file" },
        { { in, "/dev/null", "--force" }, 4, "is not a regular file" },
#endif
        { { in, path ("out.mp3") }, 2, "must end in .wav, .aif, .aiff or .flac" },
        { { in, path ("out.flac"), "--bits", "32" }, 2, "cannot write 32-bit float FLAC: FLAC holds 16 or 24 bits" },
        { { in, out, "--bits=12" }, 2, "--bits must be 16, 24 or 32, got 12" },
        { { in, out, "--preset=Nonexistent" }, 2, "unknown preset \"Nonexistent\"" },
        { { in, out, "--force=yes" }, 2, "--force takes no value" },
        { { in, out, "--frobnicate=1" }, 2, "unknown option --frobnicate" },
        { { in, out, "--frobnicate" }, 2, "unknown option" },
        { { in, out, "-x" }, 2, "unknown option -x" },
        { { in, out, "--preset", "" }, 2, "--preset needs a name or an index" },
        { { in, "-" }, 2, "cannot write to standard output" },
        { { "-", "--all-presets", path ("bank") }, 2, "standard input" },
        { { in, "--all-presets", path ("bank"), "--plot", path ("p.png") }, 2, "cannot be combined with --all-presets" },
        { { in, "--all-presets", path ("bank"), "--preset", "3" }, 2, "cannot be combined with --all-presets" },
        { { "--list-params", "--preset", "3" }, 2, "take nothing else" },
        { { in, out, "--plot", path ("picture.jpg") }, 2, "must end in .png" },
        { { in, path ("no-such-folder/out.wav") }, 4, "no such folder" },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        const auto r = runRenderer (c.args);
        EXPECT_EQ (r.exitCode, c.code) << c.args.joinIntoString (" ") << "\n"
                                       << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n"
                                                    << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << c.args.joinIntoString (" ");
    }
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 4); // in, garbage, empty, three: nothing else left

    // Never over the input, never over an existing file unless forced.
    juce::MemoryBlock beforeBytes;
    ASSERT_TRUE (input.loadFileAsData (beforeBytes));
    auto r = runRenderer ({ in, in, "--force" });
    EXPECT_EQ (r.exitCode, 4);
    EXPECT_TRUE (r.output.contains ("over the input"));
    juce::MemoryBlock afterBytes;
    ASSERT_TRUE (input.loadFileAsData (afterBytes));
    EXPECT_EQ (afterBytes, beforeBytes);

    dir.getChildFile ("taken.wav").replaceWithText ("keep me");
    r = runRenderer ({ in, path ("taken.wav") });
    EXPECT_EQ (r.exitCode, 4);
    EXPECT_TRUE (r.output.contains ("use --force"));
    EXPECT_EQ (dir.getChildFile ("taken.wav").loadFileAsString(), "keep me");
    // A missing input is what is wrong, whatever waits at the output's name.
    r = runRenderer ({ path ("missing.wav"), path ("taken.wav") });
    EXPECT_EQ (r.exitCode, 3) << r.output;
    EXPECT_TRUE (r.output.contains ("missing.wav: no such file") && ! r.output.contains ("--force")) << r.output;
    EXPECT_EQ (runRenderer ({ in, path ("taken.wav"), "--force" }).exitCode, 0);
    EXPECT_EQ (readAudio (dir.getChildFile ("taken.wav")).getNumSamples(), 22050);

    // "--name=value" is "--name value".
    ASSERT_EQ (runRenderer ({ in, path ("spaced.wav"), "--bits", "24", "--preset", "3", "--set", "dryWet=0.5" }).exitCode, 0);
    r = runRenderer ({ in, path ("attached.wav"), "--bits=24", "--preset=3", "--set=dryWet=0.5" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("24-bit WAV")) << r.output;
    juce::MemoryBlock spaced, attachedBytes;
    ASSERT_TRUE (dir.getChildFile ("spaced.wav").loadFileAsData (spaced));
    ASSERT_TRUE (dir.getChildFile ("attached.wav").loadFileAsData (attachedBytes));
    EXPECT_EQ (attachedBytes, spaced);

    // Names that look like options after "--", and the longest name a folder takes.
    r = runRenderer ({ in, "--", path ("-dash.wav") });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (dir.getChildFile ("-dash.wav").existsAsFile());
    const auto longest = juce::String::repeatedString ("n", 251) + ".wav"; // 255 bytes
    r = runRenderer ({ in, dir.getChildFile (longest).getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (readAudio (dir.getChildFile (longest)).getNumSamples(), 22050);
    EXPECT_TRUE (r.output.contains ("22050 frames")) << r.output;

    // --help fits an 80-column terminal.
    for (const auto& line : juce::StringArray::fromLines (runRenderer ({ "--help" }).output))
        EXPECT_LE (line.length(), 80) << line;
}

TEST_F (RendererTest, AParameterValueIsReadAsAWholeNumberOrRefused)
{
    // A tenth of a second of mono, which keeps the many runs below short.
    const auto in = makeInput ("in.wav", 1, 44100.0, 4410).getFullPathName();
    const auto out = path ("out.wav");

    // Several of these begin with a valid number, such as 0.5 in 0.5.5 or 1 in 1e. A parser that
    // stops at the first odd character would accept them, so the whole text has to be read.
    for (const auto* setting : { "masterVolume=--6", "tubeAmount=0.5.5", "tubeAmount=1-", "dryWet=+-1", "dryWet=1e", "dryWet=0x1" })
    {
        const auto r = runRenderer ({ in, out, "--set", setting });
        EXPECT_EQ (r.exitCode, 2) << setting << ": " << r.output;
        EXPECT_TRUE (r.output.contains ("is not a number")) << setting << ": " << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << setting;
    }

    // Ordinary spellings of a number still work, and mean that number.
    const struct
    {
        // The spelling under test; the field after it gives the same value in its plainest form.
        const char* setting;
        const char* plain;
    } spellings[] = {
        { "masterVolume=+3", "masterVolume=3" },
        { "masterVolume=-6.0", "masterVolume=-6" },
        { "tubeAmount=1e-1", "tubeAmount=0.1" },
        { "dryWet=.5", "dryWet=0.5" },
    };
    for (const auto& s : spellings)
    {
        // Both output names are used again for each pair, so from the second pair on the render
        // would be refused without --force.
        const auto spelled = runRenderer ({ in, path ("spelled.wav"), "--set", s.setting, "--force" });
        const auto plain = runRenderer ({ in, path ("plain.wav"), "--set", s.plain, "--force" });
        ASSERT_EQ (spelled.exitCode, 0) << s.setting << ": " << spelled.output;
        ASSERT_EQ (plain.exitCode, 0) << s.plain << ": " << plain.output;
        const auto a = readAudio (dir.getChildFile ("spelled.wav")), b = readAudio (dir.getChildFile ("plain.wav"));
        // Without this check two unreadable files would both give empty buffers, and the loop
        // below would pass without comparing anything.
        ASSERT_EQ (a.getNumSamples(), 4410) << s.setting;
        ASSERT_EQ (b.getNumSamples(), 4410) << s.plain;
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << s.setting << " against " << s.plain << " at " << i;
    }
}
