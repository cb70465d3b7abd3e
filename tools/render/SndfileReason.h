#pragma once

#include <juce_core/juce_core.h>
#include <sndfile.h>

namespace skarnel::render
{
// libsndfile's reason for the last failure on 'file' (nullptr: the last failed open), to
// sit inside a sentence: its messages end with a full stop and sometimes start with
// "System error : ", and both are taken off.
inline juce::String sndfileReason (SNDFILE* file)
{
    auto reason = juce::String (sf_strerror (file)).trim();
    if (reason.startsWith ("System error : "))
        reason = reason.fromFirstOccurrenceOf (" : ", false, false);
    return reason.trimCharactersAtEnd (".").toLowerCase();
}
} // namespace skarnel::render
