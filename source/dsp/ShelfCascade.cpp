#include "dsp/ShelfCascade.h"

#include <emmintrin.h>

// Lane order: low shelf left, low shelf right, high shelf left, high shelf right.

ShelfCascade::Section ShelfCascade::Section::from (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
{
    jassert (coefficients.getFilterOrder() == 2);
    const auto* c = const_cast<juce::dsp::IIR::Coefficients<float>&> (coefficients).getRawCoefficients();
    return { c[0], c[1], c[2], c[3], c[4] };
}

void ShelfCascade::setSections (const Section& low, const Section& high) noexcept
{
    const Section lanes[4] = { low, low, high, high };
    for (int i = 0; i < 4; ++i)
    {
        b0[i] = lanes[i].b0;
        b1[i] = lanes[i].b1;
        b2[i] = lanes[i].b2;
        a1[i] = lanes[i].a1;
        a2[i] = lanes[i].a2;
    }
}

void ShelfCascade::reset() noexcept
{
    for (int i = 0; i < 4; ++i)
        s0[i] = s1[i] = 0.0f;
}

void ShelfCascade::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (n <= 0)
        return;

    const auto B0 = _mm_load_ps (b0), B1 = _mm_load_ps (b1), B2 = _mm_load_ps (b2);
    const auto A1 = _mm_load_ps (a1), A2 = _mm_load_ps (a2);
    auto S0 = _mm_load_ps (s0), S1 = _mm_load_ps (s1);

    // One step: every lane takes its input and advances its section by one sample.
    const auto step = [&] (__m128 x) {
        const auto y = _mm_add_ps (_mm_mul_ps (B0, x), S0);
        S0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (B1, x), _mm_mul_ps (A1, y)), S1);
        S1 = _mm_sub_ps (_mm_mul_ps (B2, x), _mm_mul_ps (A2, y));
        return y;
    };
    // Keeps the lanes of 'updated' where 'mask' is set and the old state elsewhere.
    const auto keep = [] (__m128 mask, __m128 updated, __m128 old) {
        return _mm_or_ps (_mm_and_ps (mask, updated), _mm_andnot_ps (mask, old));
    };
    const auto lowLanes = _mm_castsi128_ps (_mm_set_epi32 (0, 0, -1, -1));
    const auto highLanes = _mm_castsi128_ps (_mm_set_epi32 (-1, -1, 0, 0));

    // The input pair of sample k in lanes 0 and 1.
    const auto inputAt = [&] (int k) { return _mm_unpacklo_ps (_mm_load_ss (inLeft + k), _mm_load_ss (inRight + k)); };
    // Lanes 2 and 3 of 'y' (the high shelves' outputs) to the two channels.
    const auto emit = [&] (__m128 y, int k) {
        _mm_store_ss (outLeft + k, _mm_movehl_ps (y, y));
        _mm_store_ss (outRight + k, _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
    };

    // The first sample enters the low shelves only.
    const auto oldS0 = S0, oldS1 = S1;
    auto y = step (inputAt (0));
    S0 = keep (lowLanes, S0, oldS0);
    S1 = keep (lowLanes, S1, oldS1);

    // From here on, lanes 2 and 3 take what lanes 0 and 1 gave one step before.
    for (int k = 1; k < n; ++k)
    {
        y = step (_mm_movelh_ps (inputAt (k), y));
        emit (y, k - 1);
    }

    // The last sample leaves through the high shelves only.
    const auto lowS0 = S0, lowS1 = S1;
    y = step (_mm_movelh_ps (_mm_setzero_ps(), y));
    S0 = keep (highLanes, S0, lowS0);
    S1 = keep (highLanes, S1, lowS1);
    emit (y, n - 1);

    _mm_store_ps (s0, S0);
    _mm_store_ps (s1, S1);
}
