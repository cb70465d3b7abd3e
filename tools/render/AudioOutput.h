#pragma once

// The renderer's output side: the format an output is written in, and files that are
// never left half-written.

#include "AudioMetadata.h"
#include "Quantiser.h"
#include "TemporaryFiles.h"

#include "Failure.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <sndfile.h>
#include <vector>

namespace skarnel::render
{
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
