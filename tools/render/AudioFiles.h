#pragma once

#include "HeaderRepair.h"
#include "Quantiser.h"
#include "TemporaryFiles.h"

#include "Failure.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <vector>

namespace skarnel::render
{
// What a file says about its audio besides the audio: the text fields libsndfile exposes
// (title, artist, comment, ...) and a broadcast WAV's description block (bext: description,
// originator, date and time, the time reference that places the file on a timeline).
struct Metadata
{
    std::vector<std::pair<int, juce::String>> strings; // libsndfile's SF_STR_* and the text
    std::optional<SF_BROADCAST_INFO> broadcast;
    bool isEmpty() const { return strings.empty() && ! broadcast; }
};

// Interleaved float frames from somewhere: a file, standard input, or audio made in code.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    // The number of frames expected, where known in advance (for progress and the plot).
    virtual std::optional<juce::int64> expectedFrames() const = 0;
    // Fills up to 'frames' frames; fewer only at the end. Throws Failure on a read error.
    virtual int read (float* interleaved, int frames) = 0;
    // What the source says about its audio, to carry over to the output.
    virtual Metadata metadata() const { return {}; }
};

// An audio file read through libsndfile: every container and encoding it decodes. A
// header that claims more (or less) audio than the file holds is not trusted: reading
// stops where the audio really ends, and lengthWarning() says what the header claimed.
class InputFile final : public FrameSource
{
public:
    // "-" reads standard input. Throws Failure with the cause when the file cannot be used.
    explicit InputFile (const juce::String& path);
    ~InputFile() override;
    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    int channels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    std::optional<juce::int64> expectedFrames() const override;
    int read (float* interleaved, int frames) override;
    Metadata metadata() const override;

    juce::String displayName() const { return name; }
    juce::String formatDescription() const; // e.g. "WAV, Signed 24 bit PCM"
    // Empty when the header agreed with the audio read; else one line saying how not.
    juce::String lengthWarning() const;

private:
    SNDFILE* file = nullptr;
    SF_INFO info {};
    juce::String name;
    juce::String headerComplaint; // libsndfile's own note that a chunk size was wrong
    juce::String repairNote;      // what a header that claimed too little said
    juce::String breakNote;       // where a FLAC stream broke off
    std::unique_ptr<RepairedFile> repaired;
    int ownedDescriptor = -1; // the file read through 'repaired
    juce::int64 framesDelivered = 0;
    bool ended = false;
};

// What an output file holds, chosen from its name and --bits before any work starts.
struct OutputFormat
{
    int sndfileFormat = 0;
    int bits = 0;
    bool floatingPoint = false;
    bool dither = false;      // TPDF dither before rounding (16-bit files only)
    juce::String description; // e.g. "32-bit float WAV", "16-bit WAV, TPDF dither"
};

// The format for 'target' with 'bits' (0: the format's default), dithered if asked and
// 16 bits, or a Failure saying why not. Checked with libsndfile for 'channels' at 'sampleRate'.
OutputFormat chooseOutputFormat (const juce::File& target, int bits, bool dither, int channels, double sampleRate);

// The extensions chooseOutputFormat knows, for messages and --help.
juce::String writableExtensions();

// The extension of 'file''s name in lower case (".wav"), or empty, read from the name's
// bytes: a Linux file name need not be UTF-8, and the framework's own walk over a name
// that is not can step over the dot that starts the extension.
juce::String lowerCaseExtension (const juce::File& file);

// An output file that is never left half-written: the audio goes to a hidden temporary
// file in the target's folder; commit() syncs it and renames it over the target. Every
// write, sync and close is checked; a failure throws with the system's reason, and the
// temporary file is removed (also when the object goes away uncommitted).
class OutputFile
{
public:
    // Without 'replaceExisting' a file that appears at the target while rendering is kept,
    // and commit() fails instead.
    OutputFile (const juce::File& target, const OutputFormat& format, int channels, double sampleRate,
                bool replaceExisting);
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    // Carries 'metadata' over, before any audio is written; returns the names of what the
    // output format cannot hold (empty when everything was kept).
    juce::StringArray carryOver (const Metadata& metadata);
    void write (const float* interleaved, int frames);
    void commit();

private:
    [[noreturn]] void fail (const juce::String& what, const juce::String& reason);
    void discard() noexcept;

    juce::File target;
    OutputFormat format;
    int numChannels = 0;
    bool replaceExisting = false;
    Quantiser quantise;
    std::unique_ptr<TemporaryFile> temporary;
    int descriptor = -1;
    SNDFILE* file = nullptr;
    std::vector<int> integers;
    bool committed = false;
};

// Writes 'bytes' into 'temporary' and moves it over its target the same careful way (for
// the plot's PNG, whose temporary file is made before the render, so that a folder it
// cannot be written in stops the run before any work).
void writeFileSafely (TemporaryFile& temporary, const juce::MemoryBlock& bytes, bool replaceExisting);
} // namespace skarnel::render
