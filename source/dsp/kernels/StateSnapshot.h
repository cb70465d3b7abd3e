#pragma once

#include <cstring>

namespace skarnel::dsp
{
// Everything a chain's output depends on besides its input (filter and envelope states,
// the values its ramps hold), copied out so that two moments can be compared bit for bit,
// and the states put back; StateContract decides what goes in, and in which order.
// Processing is deterministic: the same snapshot, the same input and the same block
// length give the same output and the same snapshot afterwards.
class StateSnapshot
{
public:
    // StateContract checks when it compiles that a part's states fit.
    static constexpr int capacity = 256;

    void clear() noexcept { count = 0; }

    void add (float value) noexcept { values[count++] = value; }

    // Reads the values back in the order they were added, from 'position' on.
    float read (int& position) const noexcept { return position < count ? values[position++] : 0.0f; }

    // Bit for bit, so that -0.0 and +0.0 (or two NaNs) are told apart.
    bool sameAs (const StateSnapshot& other) const noexcept
    {
        return count == other.count && std::memcmp (values, other.values, (size_t) count * sizeof (float)) == 0;
    }

private:
    float values[capacity] {};
    int count = 0;
};
} // namespace skarnel::dsp
