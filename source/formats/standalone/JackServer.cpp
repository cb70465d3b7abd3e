#include "JackServer.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <jack/jack.h>

namespace skarnel::standalone::jack
{
namespace
{
// The names the framework loads libjack by; a second dlopen of the same library shares
// its one copy (and its one error function) with the framework's.
constexpr const char* libraryNames[] = { "libjack.so.0", "libjack.so" };

// Our own short-lived client's name, distinct from the device's (the product's name).
constexpr const char* probeClientName = "Tavernik Skarnel probe";

// Set to any value, libjack's messages go to standard error.
constexpr const char* messagesVariable = "SKARNEL_JACK_MESSAGES";

struct Library
{
    Library()
    {
        for (const auto* name : libraryNames)
            if (handle == nullptr)
                handle = dlopen (name, RTLD_LAZY);
        if (handle == nullptr)
            return;
        load (clientOpen, "jack_client_open");
        load (clientClose, "jack_client_close");
        load (getPorts, "jack_get_ports");
        load (freeMemory, "jack_free");
        load (setErrorFunction, "jack_set_error_function");
        load (setInfoFunction, "jack_set_info_function");
    }

    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (handle, name));
    }

    bool canProbe() const { return clientOpen != nullptr && clientClose != nullptr && getPorts != nullptr && freeMemory != nullptr; }

    void* handle = nullptr; // never closed: the framework's device may use it to the end
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_free) freeMemory = nullptr;
    decltype (&::jack_set_error_function) setErrorFunction = nullptr;
    decltype (&::jack_set_info_function) setInfoFunction = nullptr;
};

Library& library()
{
    static Library instance;
    return instance;
}

extern "C" void dropMessage (const char*) {}

extern "C" void printMessage (const char* message)
{
    std::fprintf (stderr, "libjack: %s\n", message);
}

// The client owning the first port with all of 'flags' (the server lists the machine's
// own ports first), or empty.
juce::String clientOfFirstPort (jack_client_t* client, unsigned long flags)
{
    auto& jack = library();
    juce::String owner;
    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        if (ports[0] != nullptr)
            owner = juce::String::fromUTF8 (ports[0]).upToFirstOccurrenceOf (":", false, false);
        jack.freeMemory (ports);
    }
    return owner;
}
} // namespace

bool libraryPresent()
{
    return library().handle != nullptr;
}

void quietenLibraryMessages()
{
    auto& jack = library();
    auto* handler = std::getenv (messagesVariable) != nullptr ? printMessage : dropMessage;
    if (jack.setErrorFunction != nullptr)
        jack.setErrorFunction (handler);
    if (jack.setInfoFunction != nullptr)
        jack.setInfoFunction (handler);
}

std::optional<ServerDefaults> findServer()
{
    auto& jack = library();
    if (! jack.canProbe())
        return std::nullopt;
    jack_status_t status {};
    auto* client = jack.clientOpen (probeClientName, JackNoStartServer, &status);
    if (client == nullptr)
        return std::nullopt;
    // Capture ports are outputs of the server's graph, playback ports its inputs.
    ServerDefaults defaults { clientOfFirstPort (client, JackPortIsPhysical | JackPortIsOutput),
                              clientOfFirstPort (client, JackPortIsPhysical | JackPortIsInput) };
    jack.clientClose (client);
    return defaults;
}
} // namespace skarnel::standalone::jack
