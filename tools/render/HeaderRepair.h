#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <sndfile.h>
#include <vector>

namespace skarnel::render
{
// A header that claims less audio than the file holds: what a recorder leaves when it
// stops before it can write the final sizes (a data size of 0, or the size of an earlier
// save). Where the audio is the file's last chunk and the bytes past its claimed end are
// no further chunk, the audio runs to the end of the file (in whole frames), and the
// header's size fields are read as if they said so.
struct HeaderRepair
{
    struct Patch
    {
        juce::int64 offset;
        std::vector<unsigned char> bytes;
    };
    std::vector<Patch> patches;
    juce::int64 claimedBytes = 0, heldBytes = 0, bytesPerFrame = 1;
    juce::String container; // "WAV", "RF64", "W64" or "AIFF"
};

// Looks at the open, seekable file 'descriptor' (WAV, RF64, W64 or uncompressed AIFF) for
// a header that claims less than the file holds; nothing for any other file.
std::optional<HeaderRepair> findShortHeader (int descriptor);

// libsndfile's view of 'descriptor' with the repair's bytes in place of the header's own;
// the file itself is never changed. Lives as long as the SNDFILE opened through it.
class RepairedFile
{
public:
    RepairedFile (int descriptor, HeaderRepair repair);
    SNDFILE* open (SF_INFO& info);

private:
    static sf_count_t length (void* self);
    static sf_count_t seek (sf_count_t offset, int whence, void* self);
    static sf_count_t read (void* buffer, sf_count_t count, void* self);
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* self);

    int descriptor;
    HeaderRepair repair;
    juce::int64 size = 0, position = 0;
    SF_VIRTUAL_IO io {};
};
} // namespace skarnel::render
