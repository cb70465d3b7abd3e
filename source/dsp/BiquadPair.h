#pragma once

#include "dsp/ShelfCascade.h"

#include <emmintrin.h>

// One second-order section per channel, the two channels in two lanes of an SSE register.
// Each lane computes the framework's IIR::Filter<float>::processSample in the same order
// (out = b0 x + s0, s0 = (b1 x - a1 out) + s1, s1 = b2 x - a2 out), so the results are
// bit for bit those of two framework filters.
class BiquadPair
{
public:
    void setSection (const ShelfCascade::Section& s) noexcept
    {
        b0 = _mm_set1_ps (s.b0), b1 = _mm_set1_ps (s.b1), b2 = _mm_set1_ps (s.b2);
        a1 = _mm_set1_ps (s.a1), a2 = _mm_set1_ps (s.a2);
    }

    void reset() noexcept { s0 = s1 = _mm_setzero_ps(); }

    // Filters one sample of each channel in place; with one channel, pass it as both.
    void process (float& left, float& right) noexcept
    {
        const auto x = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
        const auto y = _mm_add_ps (_mm_mul_ps (b0, x), s0);
        s0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s1);
        s1 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        left = _mm_cvtss_f32 (y);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }

private:
    __m128 b0 = _mm_set1_ps (1.0f), b1 = _mm_setzero_ps(), b2 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
};
