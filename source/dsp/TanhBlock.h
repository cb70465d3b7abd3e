#pragma once

// roundedtanh::tanh over an array, with the widest vector unit the processor has: four
// lanes with AVX2 where present (chosen once, at run time), else the SSE2 pair, else one
// at a time. Every path performs the same double-precision operations per element, so
// all give the bits roundedtanh::tanh gives.
namespace roundedtanh
{
void tanhArray (const float* in, float* out, int n) noexcept;

// The paths themselves, for tests that hold each to the scalar function.
void tanhArrayPairs (const float* in, float* out, int n) noexcept;
bool tanhArrayFourAvailable() noexcept;
void tanhArrayFour (const float* in, float* out, int n) noexcept; // only where available
} // namespace roundedtanh
