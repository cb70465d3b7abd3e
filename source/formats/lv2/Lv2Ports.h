#pragma once

#include "state/ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports, by index. Indices 0-8 are the ports every earlier LV2 build
// had, kept in place so saved sessions find them by the same symbols; every parameter
// follows as an input control port named by its identifier, in host order, then the hidden
// program port. The plug-in, its Turtle and its user interface all count from here.
namespace skarnel::lv2
{
enum FixedPort : uint32_t
{
    audioInLeft = 0,
    audioInRight = 1,
    audioOutLeft = 2,
    audioOutRight = 3,
    controlIn = 4,  // atom sequence, symbol "in"
    controlOut = 5, // atom sequence, symbol "out"
    latencyPort = 6,
    freeWheelingPort = 7,
    enabledPort = 8, // lv2:enabled: at 0 the plug-in plays its input through (bypass)
};

inline constexpr const char* fixedPortSymbols[] = {
    "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency", "freeWheeling", "enabled",
};

constexpr uint32_t firstParameterPort = 9;
static_assert (std::size (fixedPortSymbols) == firstParameterPort, "one symbol per fixed port");

constexpr uint32_t portOf (ParameterId id) noexcept
{
    return firstParameterPort + (uint32_t) indexOf (id);
}

// The factory program the settings came from (0 = the first), an integer port that hosts
// save with sessions and presets but show on no generic control.
constexpr uint32_t programPort = firstParameterPort + (uint32_t) numParameters;
constexpr const char* programSymbol = "program";

constexpr uint32_t numPorts = programPort + 1;

constexpr bool isParameterPort (uint32_t port) noexcept
{
    return port >= firstParameterPort && port < programPort;
}

constexpr ParameterId parameterAt (uint32_t port) noexcept
{
    return static_cast<ParameterId> (port - firstParameterPort);
}
} // namespace skarnel::lv2
