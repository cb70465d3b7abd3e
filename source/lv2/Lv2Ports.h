#pragma once

#include "state/ParameterTable.h"

#include <cstdint>

namespace skarnel::lv2
{
// The LV2 port numbers. Ports 0-8 are the audio and housekeeping ports every released
// build has had; each parameter follows as an input control port in host order (its
// symbol is its identifier), then the hidden port that holds the factory program.
constexpr std::uint32_t firstParameterPort = 9;
constexpr std::uint32_t programPort = firstParameterPort + (std::uint32_t) numParameters;
constexpr std::uint32_t numPorts = programPort + 1;

constexpr std::uint32_t portOf (ParameterId id) noexcept
{
    return firstParameterPort + (std::uint32_t) indexOf (id);
}

static_assert (portOf (static_cast<ParameterId> (numParameters - 1)) + 1 == programPort,
               "the program port follows the last parameter's port");
} // namespace skarnel::lv2
