// The JACK server as the Standalone program sees it apart from its audio device: whether
// one runs, which of its clients own the machine's own (physical) ports, and libjack's
// own messages. libjack is loaded at run time, as the framework's JACK device loads it,
// so a machine without JACK runs the program all the same and simply has no server.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace skarnel::standalone::jack
{
// What a running server offers as its default device: the client whose ports capture
// from the machine and the one whose ports play to it ("system" on jackd). Either is
// empty on a server without such ports.
struct ServerDefaults
{
    juce::String captureClient, playbackClient;
};

// Whether libjack is installed at all.
bool libraryPresent();

// libjack prints every failed connection (a dozen lines of its internals when no server
// runs) and more on a server's shutdown. This sends its error and info messages nowhere,
// or to standard error when the environment sets SKARNEL_JACK_MESSAGES (for finding out
// why a server refuses the program). Call before anything opens a JACK client.
void quietenLibraryMessages();

// Asks the server (without starting one) for its defaults: nullopt when no server runs or
// libjack is missing. It opens and closes a client of its own, so it is cheap enough for
// a poll every fraction of a second while a server is awaited, not for an audio thread.
std::optional<ServerDefaults> findServer();
} // namespace skarnel::standalone::jack
