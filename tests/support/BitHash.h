#pragma once

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

// Comparing floating-point results bit for bit: their bit patterns, and a hash over them
// (FNV-1a), so that equal hashes mean equal bits.
namespace skarnel::test
{
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline float floatFrom (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

struct BitHash
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (float x)
    {
        const auto bits = bitsOf (x);
        for (int b = 0; b < 4; ++b)
        {
            value ^= (bits >> (8 * b)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }

    void add (const float* data, int count)
    {
        for (int i = 0; i < count; ++i)
            add (data[i]);
    }

    // Folds another hash in, for a hash of hashes.
    void combine (std::uint64_t other) { value = (value ^ other) * 0x100000001b3ull; }
};

inline std::string hex (std::uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (16) << std::setfill ('0') << value;
    return text.str();
}
} // namespace skarnel::test
