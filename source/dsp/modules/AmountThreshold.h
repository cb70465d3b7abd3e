#pragma once

namespace skarnel::dsp
{
// The amount knobs (Tube, Mech, the compressor's amount) count as turned up from this value.
constexpr float amountThreshold = 0.001f;

// A section switches on (fades in) from the threshold itself.
inline bool turnsSectionOn (float amount) noexcept
{
    return amount >= amountThreshold;
}

// A shaping stage changes the signal only above the threshold. At exactly the threshold
// the section is on but the stage passes its input, so the signal makes the section's
// round trip (the distortion's oversampling filters) and nothing more. The two tests
// differ on purpose.
inline bool stageShapes (float amount) noexcept
{
    return amount > amountThreshold;
}
} // namespace skarnel::dsp
