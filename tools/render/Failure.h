#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace skarnel::render
{
// The renderer's exit codes, as --help lists them.
enum ExitCode
{
    ok = 0,
    usageError = 2,  // the command line asked for something that does not exist or is out of range
    inputError = 3,  // the input cannot be used
    outputError = 4, // an output cannot be written where asked
};

// The system's text for an errno value, in lower case to sit inside a sentence.
inline juce::String systemReason (int error)
{
    return juce::String (std::strerror (error)).toLowerCase();
}

// Thrown to stop a run: the message is printed as one line, the code is the exit code.
struct Failure
{
    ExitCode code;
    juce::String message;
};
} // namespace skarnel::render
