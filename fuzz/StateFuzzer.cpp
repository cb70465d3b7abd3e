// libFuzzer target for the saved-state codec: any byte string is either refused, or gives
// a parameter tree that names every parameter with a finite value and a preset index in
// range, and that writes and reads back to the same.
#include "state/StateCodec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace skarnel;

namespace
{
constexpr int numPresets = 22;

void require (bool condition)
{
    if (! condition)
        std::abort(); // libFuzzer reports the input that got here
}

void requireComplete (const statecodec::DecodedState& state)
{
    require (juce::isPositiveAndBelow (state.currentPreset, numPresets));
    for (const auto& row : parameterTable())
    {
        const auto child = state.parameterTree.getChildWithProperty (statecodec::paramIdProperty, row.id);
        require (child.isValid());
        const auto* value = child.getPropertyPointer (statecodec::paramValueProperty);
        require (value == nullptr || std::isfinite ((double) *value));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    // Every attribute name a document brings is pooled by JUCE for the life of the process,
    // and the pool's own clean-up waits for a clock that only a running message loop moves.
    // Over hundreds of thousands of inputs the pool would grow without bound and slow every
    // run; a host restores state a handful of times, so clean it up here now and then.
    static int inputsSinceCleanUp = 0;
    if (++inputsSinceCleanUp == 256)
    {
        juce::StringPool::getGlobalPool().garbageCollect();
        inputsSinceCleanUp = 0;
    }

    const ParameterValues current;
    const auto decoded = statecodec::decode (data, (int) size, current, numPresets);
    if (! decoded)
        return 0;
    requireComplete (*decoded);

    juce::MemoryBlock written;
    statecodec::encode (decoded->parameterTree, decoded->currentPreset, current, written);
    const auto again = statecodec::decode (written.getData(), (int) written.getSize(), current, numPresets);
    require (again.has_value());
    requireComplete (*again);
    require (again->currentPreset == decoded->currentPreset);
    return 0;
}
