#include "dsp/TanhBlock.h"
#include "dsp/RoundedTanh.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define SKARNEL_TANH_AVX2 1
#endif

namespace roundedtanh
{
void tanhArrayPairs (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 1 < n; i += 2)
        tanhPair (in[i], in[i + 1], out[i], out[i + 1]);
    if (i < n)
        out[i] = tanh (in[i]);
}

#if SKARNEL_TANH_AVX2
// The SSE2 pair's steps on four lanes. Compiled for AVX2 alone (no FMA), so every
// multiply and add is rounded on its own, exactly as in the pair and the scalar version.
__attribute__ ((target ("avx2"))) void tanhArrayFour (const float* in, float* out, int n) noexcept
{
    using namespace detail;
    int i = 0;
    for (; i + 3 < n; i += 4)
    {
        const auto vf = _mm_loadu_ps (in + i);
        const auto v = _mm256_cvtps_pd (vf);
        const auto signMask = _mm256_set1_pd (-0.0);
        const auto a = _mm256_andnot_pd (signMask, v);
        const auto x = _mm256_add_pd (a, a);
        const auto shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (stepsPerUnit)), _mm256_set1_pd (roundingShifter));
        const auto bits = _mm256_castpd_si256 (shifted);
        const auto steps = _mm256_sub_pd (shifted, _mm256_set1_pd (roundingShifter));
        const auto r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (steps, _mm256_set1_pd (stepHigh))),
                                      _mm256_mul_pd (steps, _mm256_set1_pd (stepLow)));

        auto p = _mm256_add_pd (_mm256_mul_pd (r, _mm256_set1_pd (c6)), _mm256_set1_pd (c5));
        p = _mm256_add_pd (_mm256_mul_pd (r, p), _mm256_set1_pd (c4));
        p = _mm256_add_pd (_mm256_mul_pd (r, p), _mm256_set1_pd (c3));
        p = _mm256_add_pd (_mm256_mul_pd (r, p), _mm256_set1_pd (c2));
        p = _mm256_add_pd (_mm256_mul_pd (r, p), _mm256_set1_pd (1.0));
        p = _mm256_mul_pd (r, p);

        const auto index = _mm256_and_si256 (bits, _mm256_set1_epi64x (31));
        const auto t = _mm256_i64gather_pd (powerOfTwoMinusOne.data(), index, 8);
        const auto exponent = _mm256_add_epi64 (_mm256_and_si256 (_mm256_srli_epi64 (bits, 5), _mm256_set1_epi64x (0x7ff)),
                                                _mm256_set1_epi64x (1023));
        const auto scale = _mm256_castsi256_pd (_mm256_slli_epi64 (exponent, 52));
        const auto e = _mm256_add_pd (_mm256_mul_pd (scale, _mm256_add_pd (_mm256_add_pd (t, p), _mm256_mul_pd (t, p))),
                                      _mm256_sub_pd (scale, _mm256_set1_pd (1.0)));
        const auto magnitude = _mm256_div_pd (e, _mm256_add_pd (e, _mm256_set1_pd (2.0)));

        const auto rounded = _mm256_cvtpd_ps (_mm256_or_pd (magnitude, _mm256_and_pd (v, signMask)));
        const auto saturated = _mm_cmpge_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), vf), _mm_set1_ps (saturationPoint));
        const auto unit = _mm_or_ps (_mm_set1_ps (1.0f), _mm_and_ps (vf, _mm_set1_ps (-0.0f)));
        _mm_storeu_ps (out + i, _mm_or_ps (_mm_and_ps (saturated, unit), _mm_andnot_ps (saturated, rounded)));
    }
    tanhArrayPairs (in + i, out + i, n - i);
}

bool tanhArrayFourAvailable() noexcept
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}
#else
void tanhArrayFour (const float* in, float* out, int n) noexcept { tanhArrayPairs (in, out, n); }
bool tanhArrayFourAvailable() noexcept { return false; }
#endif

void tanhArray (const float* in, float* out, int n) noexcept
{
    if (tanhArrayFourAvailable())
        tanhArrayFour (in, out, n);
    else
        tanhArrayPairs (in, out, n);
}
} // namespace roundedtanh
