// The filter designs the processing stores instead of computing them with the C library, against the
// framework's own designs computed with glibc (the library the tables were taken from; on
// another C library the framework's designs may differ in the last bit, which is the
// reason for the tables, so the comparison is skipped there).
#include "dsp/kernels/HalfBandDesigns.h"
#include "dsp/kernels/ShelfDesign.h"
#include "BitHash.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace skarnel;
using namespace skarnel::dsp;
using namespace skarnel::test;

namespace
{
std::string hexFloat (float x)
{
    char text[32];
    std::snprintf (text, sizeof text, "%a", (double) x);
    return text;
}
} // namespace

#if defined(__GLIBC__)
#define SKIP_UNLESS_GLIBC() (void) 0
#else
#define SKIP_UNLESS_GLIBC() GTEST_SKIP() << "compares with the framework's designs under glibc"
#endif

// Each stored half-band design is, bit for bit, the framework's design for its arguments:
// the direct path from the even coefficients, the delayed path (after its unit delay) from
// the odd ones.
TEST (DesignTable, TheStoredHalfBandDesignsAreTheFrameworks)
{
    SKIP_UNLESS_GLIBC();
    for (const auto* set : { &halfband::up, &halfband::down })
        for (const auto& d : *set)
        {
            const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (d.transitionWidth, d.stopbandDb);
            std::vector<float> framework;
            for (int i = 0; i < structure.directPath.size() || i + 1 < structure.delayedPath.size(); ++i)
            {
                if (i < structure.directPath.size())
                    framework.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
                if (i + 1 < structure.delayedPath.size())
                    framework.push_back (structure.delayedPath.getObjectPointer (i + 1)->coefficients[0]);
            }
            std::string listing;
            for (auto a : framework)
                listing += hexFloat (a) + "f, ";
            EXPECT_EQ ((int) framework.size(), d.count) << d.transitionWidth << ", " << d.stopbandDb << ": " << listing;
            for (int i = 0; i < d.count && i < (int) framework.size(); ++i)
                EXPECT_EQ (bitsOf (d.coefficients[(size_t) i]), bitsOf (framework[(size_t) i]))
                    << d.transitionWidth << ", " << d.stopbandDb << " a" << i << ": " << listing;
        }
}

// Our shelves are the framework's makeLowShelf / makeHighShelf to the bit at the plug-in's
// shelves (Mech's 200 Hz and 4 kHz at four times the rate, Phat's 120 Hz at the rate) for
// every common rate. Over a spread of other corner frequencies at 48 kHz they are too
// wherever the C library's sinf and cosf give the nearest float, as ours do; where it does
// not (a few angles in a thousand), the coefficients may differ.
TEST (DesignTable, OurShelvesAreTheFrameworksAtTheUsualRates)
{
    SKIP_UNLESS_GLIBC();
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    struct Case
    {
        double rate;
        float hz, q, gain;
        bool low, plugins;
    };
    std::vector<Case> cases;
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                               192000.0, 352800.0, 384000.0 })
    {
        cases.push_back ({ 4 * rate, 200.0f, 0.7f, 1.8f, true, true });
        cases.push_back ({ 4 * rate, 4000.0f, 0.7f, 2.0f, false, true });
        cases.push_back ({ rate, 120.0f, 0.7f, 2.5f, true, true });
    }
    for (float hz = 25.0f; hz < 24000.0f; hz *= 1.37f)
    {
        cases.push_back ({ 48000.0, hz, 0.7f, 1.8f, true, false });
        cases.push_back ({ 48000.0, hz, 1.3f, 0.5f, false, false });
    }

    int libraryMisses = 0;
    for (const auto& c : cases)
    {
        const auto omega = (2 * juce::MathConstants<float>::pi * c.hz) / (float) c.rate; // as both compute it
        const bool libraryNearest = std::sin (omega) == roundedmath::sin (omega) && std::cos (omega) == roundedmath::cos (omega);
        EXPECT_TRUE (libraryNearest || ! c.plugins) << c.hz << " Hz at " << c.rate;
        libraryMisses += libraryNearest ? 0 : 1;
        if (! libraryNearest)
            continue;
        const auto framework = c.low ? Coefficients::makeLowShelf (c.rate, c.hz, c.q, c.gain) : Coefficients::makeHighShelf (c.rate, c.hz, c.q, c.gain);
        const auto ours = c.low ? shelfdesign::lowShelf (c.rate, c.hz, c.q, c.gain) : shelfdesign::highShelf (c.rate, c.hz, c.q, c.gain);
        const auto* f = framework->getRawCoefficients();
        const float mine[] = { ours.b0, ours.b1, ours.b2, ours.a1, ours.a2 };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (bitsOf (mine[i]), bitsOf (f[i])) << (c.low ? "low" : "high") << " shelf " << c.hz << " Hz at " << c.rate << ", coefficient " << i;
    }
    EXPECT_LE (libraryMisses, 4) << "of " << cases.size();
}
