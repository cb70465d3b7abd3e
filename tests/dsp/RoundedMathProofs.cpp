// The processing's own exp, exp10, log, log10, sin, cos, tan and tanh against an independent
// reference, for every argument the processing can give them (tests labelled "proof").
//
// The reference is the float nearest the exact value: the C library's double function
// rounded to float, which is right unless the double lies near the midpoint of two floats
// (its error is a unit or two of the double's last place); there MPFR, which rounds
// correctly to any precision, decides. Every run also counts how often the C library's own
// float function (what the processing called before) misses that float.
#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"
#include "dsp/kernels/RoundedTanh.h"
#include "dsp/kernels/RoundedTrig.h"
#include "BitHash.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace skarnel::dsp;
using namespace skarnel::test;

namespace
{
using MpfrFunction = int (*) (mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The float nearest to f(x), f given by MPFR: computed straight at float precision with
// rounding to nearest, which MPFR guarantees to be correct.
float mpfrNearest (MpfrFunction f, double x)
{
    static std::mutex guard; // MPFR's caches are per thread only in some builds
    const std::scoped_lock lock (guard);
    mpfr_t in, out;
    mpfr_init2 (in, 53);
    mpfr_init2 (out, 24);
    mpfr_set_d (in, x, MPFR_RNDN);
    f (out, in, MPFR_RNDN);
    const auto result = mpfr_get_flt (out, MPFR_RNDN);
    mpfr_clear (in);
    mpfr_clear (out);
    return result;
}

// Rounds the C library's double result to float, or asks MPFR when that double is within
// 1024 of its units of a float midpoint (far more than the library's error).
float nearestFloat (double wide, MpfrFunction f, double x)
{
    const auto droppedBits = bitsOf (wide) & ((std::uint64_t (1) << 29) - 1); // below float precision
    const auto midpoint = std::uint64_t (1) << 28;
    const auto distance = droppedBits > midpoint ? droppedBits - midpoint : midpoint - droppedBits;
    return distance < 1024 ? mpfrNearest (f, x) : (float) wide;
}

// Every argument in the plain build; the sanitizer builds, many times slower, walk every
// 13th one to exercise the same code under their checks. SKARNEL_PROOF_STRIDE=n in the
// environment walks every n-th, for a quick look while changing a function.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint32_t defaultStride = 13;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr std::uint32_t defaultStride = 13;
#else
constexpr std::uint32_t defaultStride = 1;
#endif
#else
constexpr std::uint32_t defaultStride = 1;
#endif

const std::uint32_t stride = [] {
    const auto* text = std::getenv ("SKARNEL_PROOF_STRIDE");
    const auto n = text != nullptr ? std::strtoul (text, nullptr, 10) : 0ul;
    return n >= 1 ? (std::uint32_t) n : defaultStride;
}();

constexpr float floatPi = 0x1.921fb6p+1f; // pi rounded up to float, the largest shelf angle

struct Tally
{
    std::atomic<std::uint64_t> tested { 0 }, wrong { 0 }, libraryMisses { 0 };
    std::atomic<std::uint32_t> firstWrongBits { 0xffffffffu };

    void report (const char* what) const
    {
        std::cout << what << ": " << tested << " arguments, " << wrong << " wrong; the C library's float function misses "
                  << libraryMisses << "\n";
    }
};

// Walks the floats whose bit patterns run from 'first' to 'last' (inclusive, all of one
// sign) on two threads. For each argument x, 'check' returns {ours, reference, library}.
template <typename Check>
void walk (std::uint32_t first, std::uint32_t last, Tally& tally, Check check)
{
    const auto run = [&] (std::uint32_t start, std::uint32_t end) {
        std::uint64_t tested = 0, wrong = 0, misses = 0;
        for (std::uint64_t bits = start; bits <= end; bits += stride)
        {
            const auto [ours, reference, library] = check (floatFrom ((std::uint32_t) bits));
            ++tested;
            if (bitsOf (ours) != bitsOf (reference) && wrong++ == 0)
            {
                auto expected = tally.firstWrongBits.load();
                while ((std::uint32_t) bits < expected && ! tally.firstWrongBits.compare_exchange_weak (expected, (std::uint32_t) bits)) {}
            }
            misses += bitsOf (library) != bitsOf (reference) ? 1 : 0;
        }
        tally.tested += tested;
        tally.wrong += wrong;
        tally.libraryMisses += misses;
    };
    const auto middle = first + (last - first) / 2;
    std::thread other (run, middle + 1, last);
    run (first, middle);
    other.join();
}

struct Result
{
    float ours, reference, library;
};

std::uint32_t bitsFrom (float x) { return bitsOf (x); }

// The chain's envelope floor, from which the compressor takes log10 of every sample.
constexpr float envelopeFloor = 1.0e-8f;
} // namespace

// log10 of the compressor's envelope: every float from its floor to the largest float
// (about 1.30e9), each sample's detector level.
TEST (RoundedMathProof, Log10OfEveryEnvelope)
{
    Tally tally;
    walk (bitsFrom (envelopeFloor), bitsFrom (std::numeric_limits<float>::max()), tally, [] (float x) {
        return Result { roundedmath::log10 (x), nearestFloat (std::log10 ((double) x), mpfr_log10, x), std::log10 (x) };
    });
    tally.report ("log10");
    EXPECT_EQ (tally.wrong, 0u) << "first at " << floatFrom (tally.firstWrongBits);
}

// ln of the cutoff ramp's start and target: every float in [16, 2^19), the cutoffs from 20 Hz
// up to 0.4 times any rate to 1.3 MHz.
TEST (RoundedMathProof, LogOfEveryCutoff)
{
    Tally tally;
    walk (bitsFrom (16.0f), bitsFrom (0x1p19f) - 1, tally, [] (float x) {
        return Result { roundedmath::log (x), nearestFloat (std::log ((double) x), mpfr_log, x), std::log (x) };
    });
    tally.report ("log");
    EXPECT_EQ (tally.wrong, 0u) << "first at " << floatFrom (tally.firstWrongBits);
}

// 10^x: the compressor's gain change / 20 (down to -35.03 for the loudest float envelope
// at 8:1 and a -30 dB threshold), its make-up and the master gain (dB * 0.05 up to 0.6):
// every float in [-36, -2^-27] and [2^-27, 1]; nearer zero the result is 1 (checked below).
TEST (RoundedMathProof, Exp10OfEveryGainInDecades)
{
    Tally tally;
    const auto check = [] (float x) {
        return Result { roundedmath::exp10 (x), nearestFloat (::exp10 ((double) x), mpfr_exp10, x), std::pow (10.0f, x) };
    };
    walk (bitsFrom (roundedmath::exp10RoundsToOneBelow), bitsFrom (1.0f), tally, check);
    walk (bitsFrom (-roundedmath::exp10RoundsToOneBelow), bitsFrom (-36.0f), tally, check);
    tally.report ("exp10");
    EXPECT_EQ (tally.wrong, 0u) << "first at " << floatFrom (tally.firstWrongBits);
}

// e^x: the detector's time constants, -1 / (ms * fs / 1000) for 1..150 ms at 250 Hz and up,
// and the cutoff ramp's step, ln(target / current) / ramp length: every float in [-4, 4]
// from 2^-25 outward; nearer zero the result is 1 (checked below).
TEST (RoundedMathProof, ExpOfEveryTimeConstantAndRampStep)
{
    Tally tally;
    const auto check = [] (float x) {
        return Result { roundedmath::exp (x), nearestFloat (std::exp ((double) x), mpfr_exp, x), std::exp (x) };
    };
    walk (bitsFrom (roundedmath::expRoundsToOneBelow), bitsFrom (4.0f), tally, check);
    walk (bitsFrom (-roundedmath::expRoundsToOneBelow), bitsFrom (-4.0f), tally, check);
    tally.report ("exp");
    EXPECT_EQ (tally.wrong, 0u) << "first at " << floatFrom (tally.firstWrongBits);
}

// sin and cos of the shelves' angle 2 pi f / fs (float, at most pi rounded up): every float
// from 2^-12 to float(pi); below 2^-12 they are the angle and 1 (checked below).
TEST (RoundedMathProof, SinAndCosOfEveryShelfAngle)
{
    Tally sinTally, cosTally;
    const auto first = bitsFrom (roundedmath::trigExactBelow), last = bitsFrom (floatPi);
    walk (first, last, sinTally, [] (float x) {
        return Result { roundedmath::sin (x), nearestFloat (std::sin ((double) x), mpfr_sin, x), std::sin (x) };
    });
    walk (first, last, cosTally, [] (float x) {
        return Result { roundedmath::cos (x), nearestFloat (std::cos ((double) x), mpfr_cos, x), std::cos (x) };
    });
    sinTally.report ("sin");
    cosTally.report ("cos");
    EXPECT_EQ (sinTally.wrong, 0u) << "first at " << floatFrom (sinTally.firstWrongBits);
    EXPECT_EQ (cosTally.wrong, 0u) << "first at " << floatFrom (cosTally.firstWrongBits);
}

// The state-variable filter's prewarping, tan (pi * f / fs) for the double angle formed from
// every float cutoff f in [19.5, 0.405 fs] (the clamped range, with a margin for the ramp's
// rounding) at the common rates. The "library" count here is how often the cast of the C
// library's double tan, which the filter used before, differs from the nearest float.
TEST (RoundedMathProof, TanOfEveryCutoffAtTheCommonRates)
{
    Tally tally;
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                               192000.0, 352800.0, 384000.0 })
    {
        walk (bitsFrom (19.5f), bitsFrom ((float) (0.405 * rate)), tally, [rate] (float f) {
            const auto angle = 3.141592653589793 * f / rate; // as the filter forms it
            const auto wide = std::tan (angle);
            const Result result { roundedmath::tan (angle), nearestFloat (wide, mpfr_tan, angle), (float) wide };
            if (bitsOf (result.ours) != bitsOf (result.reference))
            {
                static std::mutex printing;
                const std::scoped_lock lock (printing);
                std::printf ("tan: %.1f Hz, cutoff %a, angle %a: ours %a, nearest %a, wide %a\n", rate, (double) f, angle,
                             (double) result.ours, (double) result.reference, wide);
            }
            return result;
        });
    }
    tally.report ("tan");
    EXPECT_EQ (tally.wrong, 0u) << "first cutoff " << floatFrom (tally.firstWrongBits);
}

// The Tube stage's tanh, through its single and its paired routine: every float from 0 up
// to the saturation point (about 1.09e9), each also negated (tanh is odd). From there on both
// routines answer +-1 without computing; 1 is the nearest float to tanh of every float from
// the saturation point to 23, beyond which tanh is nearer 1 still.
TEST (RoundedMathProof, TanhOfEveryFloatBelowTheSaturationPoint)
{
    Tally tally;
    walk (bitsFrom (0.0f), bitsFrom (roundedtanh::saturationPoint) - 1, tally, [] (float x) {
        float pairPositive, pairNegative;
        roundedtanh::tanhPair (x, -x, pairPositive, pairNegative);
        const auto reference = nearestFloat (std::tanh ((double) x), mpfr_tanh, x);
        // The first of the four answers, each turned to the sign of x, that is not the reference.
        const float answers[] = { roundedtanh::tanh (x), pairPositive, -pairNegative, -roundedtanh::tanh (-x) };
        const auto* wrong = std::find_if (std::begin (answers), std::end (answers), [reference] (float a) { return bitsOf (a) != bitsOf (reference); });
        return Result { wrong != std::end (answers) ? *wrong : reference, reference, std::tanh (x) };
    });
    tally.report ("tanh");
    EXPECT_EQ (tally.wrong, 0u) << "first at " << floatFrom (tally.firstWrongBits);

    Tally saturated;
    walk (bitsFrom (roundedtanh::saturationPoint), bitsFrom (23.0f), saturated, [] (float x) {
        return Result { 1.0f, nearestFloat (std::tanh ((double) x), mpfr_tanh, x), std::tanh (x) };
    });
    EXPECT_EQ (saturated.wrong, 0u) << "tanh does not round to 1 at " << floatFrom (saturated.firstWrongBits);
    // Well below the saturation point it does not round to 1 yet: the shortcut could not start there.
    EXPECT_LT (mpfrNearest (mpfr_tanh, 8.0), 1.0f);
}

// The tables the functions read, each entry the double nearest its exact value.
TEST (RoundedMathProof, TheTablesHoldTheNearestDoubles)
{
    mpfr_t exact, argument;
    mpfr_init2 (exact, 53);
    mpfr_init2 (argument, 200);
    const auto nearest = [&] (MpfrFunction f, double x) {
        mpfr_set_d (argument, x, MPFR_RNDN);
        f (exact, argument, MPFR_RNDN);
        return mpfr_get_d (exact, MPFR_RNDN);
    };

    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (bitsOf (roundedmath::expdetail::powerOfTwo[(size_t) j]), bitsOf (nearest (mpfr_exp2, j / 32.0))) << j;

    const auto& intervals = roundedmath::logdetail::intervals;
    for (size_t i = 0; i < intervals.size(); ++i)
    {
        const auto c = intervals[i].divisor;
        // At most 20 significant bits, so that z c is exact for every 24-bit z.
        EXPECT_EQ (bitsOf (c) & ((std::uint64_t (1) << 33) - 1), 0u) << i;
        EXPECT_EQ (bitsOf (intervals[i].minusLn), bitsOf (-nearest (mpfr_log, c))) << i;
        EXPECT_EQ (bitsOf (intervals[i].minusLog10), bitsOf (-nearest (mpfr_log10, c))) << i;
        // Every z of the interval is within 2^-7 of 1 / c, the series' range.
        const auto low = (double) floatFrom (roundedmath::logdetail::intervalOrigin + ((std::uint32_t) i << 16));
        const auto high = (double) floatFrom (roundedmath::logdetail::intervalOrigin + ((std::uint32_t) (i + 1) << 16) - 1);
        EXPECT_LE (std::fabs (low * c - 1.0), 0x1p-7) << i;
        EXPECT_LE (std::fabs (high * c - 1.0), 0x1p-7) << i;
        // The two intervals touching 1 divide by 1, so nothing cancels next to x = 1.
        if (low < 1.0 + 0x1p-7 && high >= 1.0 - 0x1p-8)
            EXPECT_EQ (c, 1.0) << i;
    }
    mpfr_clear (exact);
    mpfr_clear (argument);
}

// Next to zero the functions answer without computing: 1 for exp and exp10, the angle for
// sin, 1 for cos. The reference agrees on the 65536 floats just inside each limit and on
// every 4099th float from 2^-60 up to it (the exact value is monotonic there, so these
// bound the rest).
TEST (RoundedMathProof, TheShortcutsNearZeroAreTheRoundedValues)
{
    struct Shortcut
    {
        const char* what;
        float limit;
        float (*ours) (float);
        MpfrFunction exact;
        float sign;
    };
    const Shortcut shortcuts[] = {
        { "exp, x > 0", roundedmath::expRoundsToOneBelow, roundedmath::exp, mpfr_exp, 1.0f },
        { "exp, x < 0", roundedmath::expRoundsToOneBelow, roundedmath::exp, mpfr_exp, -1.0f },
        { "exp10, x > 0", roundedmath::exp10RoundsToOneBelow, roundedmath::exp10, mpfr_exp10, 1.0f },
        { "exp10, x < 0", roundedmath::exp10RoundsToOneBelow, roundedmath::exp10, mpfr_exp10, -1.0f },
        { "sin", roundedmath::trigExactBelow, roundedmath::sin, mpfr_sin, 1.0f },
        { "cos", roundedmath::trigExactBelow, roundedmath::cos, mpfr_cos, 1.0f },
    };
    for (const auto& s : shortcuts)
    {
        int wrong = 0;
        const auto check = [&] (std::uint32_t bits) {
            const auto x = s.sign * floatFrom (bits);
            wrong += bitsOf (s.ours (x)) == bitsOf (mpfrNearest (s.exact, x)) ? 0 : 1;
        };
        const auto limitBits = bitsOf (s.limit);
        for (auto bits = limitBits - 65536; bits < limitBits; ++bits)
            check (bits);
        for (auto bits = bitsOf (0x1p-60f); bits < limitBits; bits += 4099)
            check (bits);
        EXPECT_EQ (wrong, 0) << s.what;
    }
}

TEST (RoundedMathProof, SpecialValues)
{
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (roundedmath::exp (-200.0f), 0.0f);
    EXPECT_EQ (roundedmath::exp (200.0f), inf);
    EXPECT_EQ (roundedmath::exp10 (-50.0f), 0.0f);
    EXPECT_EQ (roundedmath::exp10 (50.0f), inf);
    EXPECT_TRUE (std::isnan (roundedmath::exp (std::nanf (""))));
    EXPECT_EQ (roundedmath::log (1.0f), 0.0f);
    EXPECT_EQ (roundedmath::log10 (1.0f), 0.0f);
    EXPECT_EQ (roundedmath::log10 (0.0f), -inf);
    EXPECT_EQ (roundedmath::log10 (inf), inf);
    EXPECT_TRUE (std::isnan (roundedmath::log10 (-1.0f)));
    // Exact powers of ten stay exact both ways.
    float power = 1.0f;
    for (int k = 0; k <= 10; ++k, power *= 10.0f)
    {
        EXPECT_EQ (roundedmath::exp10 ((float) k), power) << k;
        EXPECT_EQ (roundedmath::log10 (power), (float) k) << k;
    }
    // A denormal's logarithm is close (outside the proven range, but not garbage).
    EXPECT_NEAR (roundedmath::log10 (1.0e-40f), -40.0f, 1.0e-4f);
}
