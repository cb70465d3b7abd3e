#pragma once

// The renderer's input side: where the frames it processes come from.

#include "AudioMetadata.h"
#include "HeaderRepair.h"

#include "Failure.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <sndfile.h>

namespace skarnel::render
{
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
} // namespace skarnel::render
