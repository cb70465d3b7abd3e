// The four-lane tanh, the only code built for AVX2 (with -mavx2 -mno-fma: every multiply
// and add rounded on its own, as everywhere else). It is called only after the processor
// has been asked, so it must not define anything another file could share: it uses
// xsimd's AVX2 batches, which no other file instantiates, and hands the tail to the pair
// path of the baseline build.
#include "dsp/kernels/RoundedTanh.h"
#include "dsp/kernels/TanhBlock.h"

#if ! XSIMD_WITH_AVX2 || XSIMD_WITH_FMA3_AVX2
#error "this file is to be built with -mavx2 -mno-fma"
#endif

namespace skarnel::dsp::roundedtanh
{
void tanhArrayFour (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 3 < n; i += 4)
        lanes::narrowFour (tanhLanes (lanes::widenFour (in + i)), out + i);
    tanhArrayPairs (in + i, out + i, n - i);
}
} // namespace skarnel::dsp::roundedtanh
