#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

namespace skarnel::test
{
// One call an LV2 interface made to its host, as the tests' hosts record them: a port
// write, or the grab or release of a port (ui:touch).
struct HostCall
{
    enum Kind
    {
        write,
        grab,
        release
    } kind;
    std::uint32_t port;
    float value; // the written value; 0 for touches

    // Bit for bit: a write must carry exactly the value the plug-in stores.
    bool operator== (const HostCall& other) const
    {
        return kind == other.kind && port == other.port && std::memcmp (&value, &other.value, sizeof (float)) == 0;
    }
};

inline std::ostream& operator<< (std::ostream& os, const HostCall& c)
{
    const char* kinds[] = { "write", "grab", "release" };
    return os << kinds[c.kind] << " port " << c.port << " value " << c.value;
}
} // namespace skarnel::test
