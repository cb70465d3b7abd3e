#pragma once

// roundedtanh::tanh over an array, with the widest vector unit the processor has: four
// lanes with AVX2 where present (chosen once, at run time), else pairs on the 128-bit
// unit. Both run the same lane kernel, so both give the bits roundedtanh::tanh gives.
namespace skarnel::dsp::roundedtanh
{
void tanhArray (const float* in, float* out, int n) noexcept;

// The paths themselves, for tests that hold each to the scalar function.
void tanhArrayPairs (const float* in, float* out, int n) noexcept;
bool tanhArrayFourAvailable() noexcept;
void tanhArrayFour (const float* in, float* out, int n) noexcept; // only where available
} // namespace skarnel::dsp::roundedtanh
