#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <type_traits>

// The lane operations the kernels are written in. Arithmetic, comparisons and selects
// come from xsimd (Debian's libxsimd-dev) on the 128-bit vector unit every supported
// processor has: SSE2 on x86-64, NEON on aarch64. xsimd turns each operator into the one
// instruction of that name and never fuses a multiply with an add; the build's
// -ffp-contract=off keeps the compiler from fusing them either, so a lane computes the
// same bits on every target. The few moves between lanes that xsimd 8 does not name are
// defined here once per instruction set.
namespace skarnel::dsp::lanes
{
#if XSIMD_WITH_SSE2
using Vector128 = xsimd::sse2;
#elif XSIMD_WITH_NEON64
using Vector128 = xsimd::neon64;
#else
#error "the kernels need SSE2 (x86-64) or NEON (aarch64)"
#endif

using Float4 = xsimd::batch<float, Vector128>;
using Double2 = xsimd::batch<double, Vector128>;

#if XSIMD_WITH_AVX2
// Four doubles, for the one kernel with an AVX2 path (its file alone is built for AVX2).
using Double4 = xsimd::batch<double, xsimd::avx2>;

// AVX2 has a gather instruction.
inline Double4 gather (const double* table, const xsimd::batch<std::uint64_t, xsimd::avx2>& index) noexcept
{
    return _mm256_i64gather_pd (table, index, sizeof (double));
}

// Four floats widened to doubles, and back, rounded to nearest as a cast rounds.
inline Double4 widenFour (const float* in) noexcept { return _mm256_cvtps_pd (_mm_loadu_ps (in)); }
inline void narrowFour (const Double4& v, float* out) noexcept { _mm_storeu_ps (out, _mm256_cvtpd_ps (v)); }
#endif

// Lanes where 'mask' holds take 'a', the others 'b'.
template <typename Mask, typename Batch>
inline Batch select (const Mask& mask, const Batch& a, const Batch& b) noexcept
{
    return xsimd::select (mask, a, b);
}

// The same for one float, so that a kernel written as a template over float and Float4
// compiles for both.
inline float select (bool condition, float a, float b) noexcept
{
    return condition ? a : b;
}

// Loads and stores for a kernel written once for one float and for four lanes.
template <typename T>
inline T loadAt (const float* p) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return *p;
    else
        return T::load_unaligned (p);
}

inline void storeAt (float* p, float value) noexcept { *p = value; }
inline void storeAt (float* p, const Float4& value) noexcept { value.store_unaligned (p); }

// A mask that chooses the lanes given as true.
inline xsimd::batch_bool<float, Vector128> laneMask (bool l0, bool l1, bool l2, bool l3) noexcept
{
    return xsimd::batch_bool<float, Vector128> ({ l0, l1, l2, l3 });
}

// Lanes from their values, lane 0 first.
inline Float4 fourLanes (float l0, float l1, float l2, float l3) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_setr_ps (l0, l1, l2, l3);
#else
    return float32x4_t { l0, l1, l2, l3 };
#endif
}

inline Double2 twoLanes (double l0, double l1) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_setr_pd (l0, l1);
#else
    return float64x2_t { l0, l1 };
#endif
}

// A stereo sample: left in lane 0, right in lane 1, zeros above.
inline Float4 stereo (float left, float right) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
#else
    return fourLanes (left, right, 0.0f, 0.0f);
#endif
}

// table[index] for every lane of 'index'.
template <typename Bits>
inline xsimd::batch<double, typename Bits::arch_type> gather (const double* table, const Bits& index) noexcept
{
    return xsimd::batch<double, typename Bits::arch_type>::gather (table, index);
}

// One lane's value.
template <int lane>
inline float laneOf (const Float4& v) noexcept
{
    static_assert (lane >= 0 && lane < 4);
#if XSIMD_WITH_SSE2
    return _mm_cvtss_f32 (lane == 0 ? v.data : _mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane)));
#else
    return vgetq_lane_f32 (v, lane);
#endif
}

template <int lane>
inline double laneOf (const Double2& v) noexcept
{
    static_assert (lane >= 0 && lane < 2);
#if XSIMD_WITH_SSE2
    return _mm_cvtsd_f64 (lane == 0 ? v.data : _mm_unpackhi_pd (v, v));
#else
    return vgetq_lane_f64 (v, lane);
#endif
}

// Lanes 0 and 1 of 'low' below lanes 0 and 1 of 'high'.
inline Float4 lowHalves (const Float4& low, const Float4& high) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_movelh_ps (low, high);
#else
    return vcombine_f32 (vget_low_f32 (low), vget_low_f32 (high));
#endif
}

// Two consecutive floats from each address: { a[0], a[1], b[0], b[1] }.
inline Float4 loadPairs (const float* a, const float* b) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a)),
                         reinterpret_cast<const __m64*> (b));
#else
    return vcombine_f32 (vld1_f32 (a), vld1_f32 (b));
#endif
}

// Lanes 0 and 1 to a[0], a[1].
inline void storeLowPair (float* a, const Float4& v) noexcept
{
#if XSIMD_WITH_SSE2
    _mm_storel_pi (reinterpret_cast<__m64*> (a), v);
#else
    vst1_f32 (a, vget_low_f32 (v));
#endif
}

// Lanes 2 and 3 to b[0], b[1].
inline void storeHighPair (float* b, const Float4& v) noexcept
{
#if XSIMD_WITH_SSE2
    _mm_storeh_pi (reinterpret_cast<__m64*> (b), v);
#else
    vst1_f32 (b, vget_high_f32 (v));
#endif
}

// The coefficients of one second-order section per lane.
struct BiquadCoefficients
{
    Float4 b0, b1, b2, a1, a2;
};

// One sample through a second-order section in each lane, in the framework's
// IIR::Filter<float> order:
//     out = b0 x + s0,   s0 = (b1 x - a1 out) + s1,   s1 = b2 x - a2 out.
inline Float4 biquadStep (const BiquadCoefficients& c, Float4& s0, Float4& s1, const Float4& x) noexcept
{
    const auto y = c.b0 * x + s0;
    s0 = (c.b1 * x - c.a1 * y) + s1;
    s1 = c.b2 * x - c.a2 * y;
    return y;
}

// One sample through a first-order all-pass section in each lane:
//     out = alpha in + state,   state = in - alpha out.
inline Float4 allPassStep (const Float4& alpha, Float4& state, const Float4& x) noexcept
{
    const auto y = alpha * x + state;
    state = x - alpha * y;
    return y;
}
} // namespace skarnel::dsp::lanes
