#pragma once

#include <juce_core/juce_core.h>

namespace skarnel::render
{
// Lets SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every temporary file still open and say
// so before they end the program, which then ends as the signal ends it (the status a
// shell shows).
void removeTemporaryFilesOnSignals();

// A hidden temporary file beside a target (".NAME.XXXXXX"), for a file that must appear
// whole or not at all. It takes over the target's mode and owner when the target exists
// (where the system allows), holds a lock for as long as it lives, and removes it unless
// moved into place. Creating one first removes stale temporary files of the target's
// naming that no live run holds (what a killed run left).
class TemporaryFile
{
public:
    explicit TemporaryFile (const juce::File& target); // throws Failure
    ~TemporaryFile();
    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;

    // The open, writable file; the caller closes it (after syncing) before moveIntoPlace().
    int descriptor() const noexcept { return writable; }
    void forgetDescriptor() noexcept { writable = -1; }
    const juce::String& path() const noexcept { return temporaryPath; }
    const juce::File& destination() const noexcept { return target; }

    // Renames the finished file to the target, durably. Without 'replaceExisting' it never
    // replaces a file that appeared at the target meanwhile. 0, or the system's error
    // (EEXIST: the target exists).
    int moveIntoPlace (bool replaceExisting) noexcept;

    // Removes the file (also what the destructor does if it was not moved).
    void discard() noexcept;

private:
    juce::File target;
    juce::String temporaryPath;
    int writable = -1, lock = -1;
    int slot = -1; // in the signal handler's list
};
} // namespace skarnel::render
