// The math functions the processing calls while it runs and prepares (our own, correctly
// rounded: kernels/RoundedExp.h, RoundedLog.h, RoundedTrig.h), over the arguments it calls
// them with, against hashes of their results recorded on x86-64. The same test runs in the
// arm64 build and under Wine in the Windows build: equal hashes there mean that compiler
// and processor evaluate them to the same bits, so the sound cannot differ through them.
// (The golden renders check the whole chain; this looks at far more arguments of each
// function than a render reaches. tests/dsp/RoundedMathProofs.cpp proves the values.)
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/kernels/RoundedExp.h"
#include "dsp/kernels/RoundedLog.h"
#include "dsp/kernels/RoundedTrig.h"

#include "BitHash.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace skarnel::test;
namespace roundedmath = skarnel::dsp::roundedmath;

namespace
{
// Every 'stride'-th float from 'low' to 'high' (both positive), in bit order, so that each
// binade gets the same share of arguments.
template <typename Function>
std::uint64_t hashOver (float low, float high, std::uint32_t stride, Function&& f)
{
    BitHash hash;
    for (auto bits = bitsOf (low); bits <= bitsOf (high); bits += stride)
        hash.add (f (floatFrom (bits)));
    return hash.value;
}
} // namespace

TEST (MathAgreement, TheFunctionsTheChainCallsGiveTheRecordedBits)
{
    const struct
    {
        const char* what;
        std::uint64_t (*hash)();
        std::uint64_t recorded;
    } cases[] = {
        // The compressor's detector level in dB, per sample: envelopes from its floor up.
        { "log10 of the envelope", [] { return hashOver (1.0e-8f, 16.0f, 97, [] (float e) { return 20.0f * roundedmath::log10 (e); }); }, 0x97b8baee2d7970ccull },
        // Its gain change back to a factor, per sample, and the master and make-up gains.
        { "10^(dB / 20)", [] { return hashOver (1.0e-6f, 160.0f, 31, [] (float db) { return roundedmath::exp10 (-db / 20.0f) + roundedmath::exp10 (db / 20.0f); }); }, 0x4bf561795a8dcdadull },
        // The detector's attack and release coefficients, per change of the amount, and the
        // cutoff ramp's steps.
        { "exp of the time constants", [] { return hashOver (1.0e-7f, 1.0f, 31, [] (float x) { return roundedmath::exp (-x) + roundedmath::exp (x * 0.01f); }); }, 0x90bb7131532cab41ull },
        // The cutoff ramp's logarithms, per change of the cutoff.
        { "log of the cutoff", [] { return hashOver (20.0f, 153600.0f, 13, [] (float hz) { return roundedmath::log (hz); }); }, 0x343d2c19dc04d4c4ull },
        // The shelves' sine and cosine, per prepare.
        { "sin and cos of the shelf angle", [] { return hashOver (1.0e-4f, 3.1415927f, 29, [] (float w) { return roundedmath::sin (w) - roundedmath::cos (w); }); }, 0x7ff45bdf9b45c205ull },
        // The filter's prewarped cutoff, per change of the cutoff, at the usual rates.
        { "tan of the cutoff", [] {
             std::uint64_t all = 0;
             for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
                 all = (all ^ hashOver (20.0f, 20000.0f, 61, [rate] (float hz) {
                            return roundedmath::tan (3.141592653589793 * hz / rate);
                        }))
                     * 0x100000001b3ull;
             return all;
         },
          0xccf3ffb8fe590bddull }, // as with the C library's tan cast to float: the bits did not move
    };

    for (const auto& c : cases)
    {
        const auto hash = c.hash();
        std::cout << c.what << ": " << hex (hash) << "\n";
        EXPECT_EQ (hex (hash), hex (c.recorded)) << c.what;
    }
}

// The processing runs with denormals flushed (juce::ScopedNoDenormals): FTZ and DAZ on
// x86-64, FZ on aarch64. Both must flush the same results, including one that is below the
// smallest normal before rounding and would round up to it.
TEST (MathAgreement, FlushToZeroTreatsTheEdgeAlike)
{
    const juce::ScopedNoDenormals noDenormals;
    volatile float smallestNormal = std::numeric_limits<float>::min();
    volatile float justBelowOne = 0x1.fffffep-1f;
    volatile float largestDenormal = floatFrom (bitsOf (std::numeric_limits<float>::min()) - 1);
    volatile float one = 1.0f;

    EXPECT_EQ (bitsOf (justBelowOne * smallestNormal), 0u) << "a result tiny before rounding is flushed";
    EXPECT_EQ (bitsOf (-justBelowOne * smallestNormal), 0x80000000u) << "to a zero of its own sign";
    EXPECT_EQ (bitsOf (largestDenormal * one), 0u) << "a denormal operand counts as zero";
    EXPECT_EQ (bitsOf (smallestNormal * one), bitsOf (smallestNormal)) << "the smallest normal stays";
}
