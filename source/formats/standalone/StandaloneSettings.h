// The Standalone program's settings file, checked before the framework reads it. The
// framework takes a file it cannot parse as empty and, on closing, writes its own over it:
// a file damaged by a crash mid-write, a sync tool or a hand edit would lose the saved
// state although most of it was still readable. Here a damaged file is set aside, every
// entry that can still be read is written back, and the user is told.
#pragma once

#include <juce_core/juce_core.h>

namespace skarnel::standalone
{
struct SettingsCheck
{
    bool damaged = false;
    juce::StringArray recovered; // the names of the entries kept
    juce::File setAside;         // where the damaged file now is
    juce::String message;        // for the user; empty when the file was sound or absent
};

// The name a damaged settings file is kept under, beside it.
inline constexpr const char* damagedSuffix = ".damaged";

// Checks 'settingsFile'. A sound or absent file is left as it is. A damaged one is renamed
// to '<name>.damaged' (or the first free name after it), and the entries that still parse
// are written to 'settingsFile' anew (through a temporary file and a rename).
SettingsCheck checkSettingsFile (const juce::File& settingsFile);
} // namespace skarnel::standalone
