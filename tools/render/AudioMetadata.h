#pragma once

// What an audio file says besides its audio: read on the input side, carried over on the
// output side as far as the output's container can hold it.

#include <juce_core/juce_core.h>
#include <optional>
#include <sndfile.h>
#include <utility>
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

// The text fields libsndfile reads and writes, with the names a warning uses, and which
// of them it really writes into each output container. sf_set_string() accepts every
// field for every one of them, and the header is written without those it has no place
// for: found by writing each field and reading the file back (libsndfile 1.2.0).
struct TextField
{
    int id;
    const char* name;
    bool inWav, inAiff, inFlac;
};
inline constexpr TextField textFields[] = {
    { SF_STR_TITLE, "title", true, true, true },
    { SF_STR_ARTIST, "artist", true, true, true },
    { SF_STR_COMMENT, "comment", true, true, true },
    { SF_STR_COPYRIGHT, "copyright", true, true, true },
    { SF_STR_SOFTWARE, "software", true, true, true },
    { SF_STR_DATE, "date", true, false, true },
    { SF_STR_ALBUM, "album", true, false, true },
    { SF_STR_LICENSE, "license", false, false, true },
    { SF_STR_TRACKNUMBER, "track number", true, false, true },
    { SF_STR_GENRE, "genre", true, false, true },
};

// Whether a file of 'sndfileFormat' (major format and subtype) keeps the text field 'id'.
bool keepsField (int sndfileFormat, int id);

// The name a warning gives the text field 'id' ("title", "track number").
juce::String fieldName (int id);
} // namespace skarnel::render
