#include "dsp/kernels/TanhBlock.h"
#include "dsp/kernels/RoundedTanh.h"

namespace skarnel::dsp::roundedtanh
{
void tanhArrayPairs (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 1 < n; i += 2)
        tanhPair (in[i], in[i + 1], out[i], out[i + 1]);
    if (i < n)
        out[i] = tanh (in[i]);
}

#if SKARNEL_AVX2_TANH
// tanhArrayFour lives in TanhBlockAvx2.cpp, the one file built for AVX2 (the build defines
// SKARNEL_AVX2_TANH exactly where it compiles that file).
bool tanhArrayFourAvailable() noexcept
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}
#else
void tanhArrayFour (const float* in, float* out, int n) noexcept
{
    tanhArrayPairs (in, out, n);
}
bool tanhArrayFourAvailable() noexcept { return false; }
#endif

void tanhArray (const float* in, float* out, int n) noexcept
{
    if (tanhArrayFourAvailable())
        tanhArrayFour (in, out, n);
    else
        tanhArrayPairs (in, out, n);
}
} // namespace skarnel::dsp::roundedtanh
