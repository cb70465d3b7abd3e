// Silence after everything has come to rest passes through without processing, and the
// output is bit for bit what the full chain gives: each case runs one chain with the
// shortcut and one without over the same stream and settings, sample by sample.
#include "dsp/ProcessingChain.h"
#include "ChainFixtures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace skarnel::dsp;

namespace
{
constexpr double fs = 48000.0;
constexpr int prepared = 512;

ChainSettings driven() { return skarnel::test::drivenChainSettings(); }

ChainSettings gentle()
{
    ChainSettings s;
    s.distortion = { 0.1f, 0.0f, true };
    s.filter = { 300.0f, 0.9f, true };
    s.compressor = { 0.2f, false, true };
    s.masterDb = 3.0f;
    s.dryWet = 1.0f;
    return s;
}

// One stretch of the stream: its length, whether it sounds (a loud chord) or is silent,
// and the settings and bypass in force while it plays.
struct Stretch
{
    int length;
    bool loud;
    ChainSettings settings;
    bool bypassed = false;
    float silence = 0.0f; // the value of a silent sample: +0 or -0
    int hostBlock = 0;    // the host's block size in this stretch; 0: the case's own
};

struct Outcome
{
    int firstDifference = -1; // sample index (per channel), or -1
    int restedBlocks = 0;     // blocks the shortcut passed through
};

Outcome compare (const std::vector<Stretch>& stream, int channels, int hostBlock)
{
    ProcessingChain withShortcut, full;
    full.setRestShortcut (false);
    withShortcut.prepare (fs, prepared, channels, stream.front().settings);
    full.prepare (fs, prepared, channels, stream.front().settings);

    Outcome outcome;
    juce::AudioBuffer<float> a (channels, hostBlock), b (channels, hostBlock);
    int position = 0;
    for (const auto& stretch : stream)
        for (int done = 0, block = stretch.hostBlock > 0 ? stretch.hostBlock : hostBlock; done < stretch.length; done += block)
        {
            const auto n = std::min (block, stretch.length - done);
            a.setSize (channels, n, false, false, true);
            b.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const auto t = (double) (position + i) / fs;
                    const auto x = stretch.loud ? (float) (0.6 * std::sin (2.0 * M_PI * 110.0 * t) + 0.3 * std::sin (2.0 * M_PI * (331.0 + 40.0 * c) * t))
                                                : stretch.silence;
                    a.setSample (c, i, x);
                    b.setSample (c, i, x);
                }
            withShortcut.process (a, stretch.settings, stretch.bypassed);
            full.process (b, stretch.settings, stretch.bypassed);
            outcome.restedBlocks += withShortcut.lastBlockRested() ? 1 : 0;
            for (int i = 0; i < n && outcome.firstDifference < 0; ++i)
                for (int c = 0; c < channels; ++c)
                    if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                        outcome.firstDifference = position + i;
            position += n;
        }
    return outcome;
}

constexpr int seconds = (int) fs;
} // namespace

TEST (RestShortcut, SilenceGivesTheFullChainsBits)
{
    const auto loud = [] (int length, ChainSettings s = driven()) { return Stretch { length, true, s }; };
    const auto quiet = [] (int length, ChainSettings s = driven()) { return Stretch { length, false, s }; };
    auto switchedOff = driven();
    switchedOff.distortion.enabled = false;
    switchedOff.compressor.phat = false;
    auto rampedDown = driven();
    rampedDown.masterDb = -24.0f;
    rampedDown.dryWet = 0.3f;

    const struct
    {
        const char* name;
        std::vector<Stretch> stream;
        bool mustRest; // the silence is long enough to come to rest
    } cases[] = {
        { "short silences between loud passages", { loud (4000), quiet (1), loud (3000), quiet (700), loud (5000), quiet (20000), loud (2000) }, false },
        { "a long silence, then sound again", { loud (seconds), quiet (20 * seconds), loud (seconds) }, true },
        { "switches changed in a rested silence", { loud (seconds), quiet (20 * seconds), quiet (seconds, switchedOff), loud (seconds, switchedOff) }, true },
        { "another preset in a rested silence", { loud (seconds), quiet (20 * seconds), quiet (3000, gentle()), loud (seconds, gentle()) }, true },
        { "master and mix ramping into the silence", { loud (seconds), quiet (20 * seconds, rampedDown), loud (seconds, rampedDown) }, true },
        { "bypassed in a rested silence, then sound", { loud (seconds), quiet (20 * seconds), Stretch { seconds, false, driven(), true }, Stretch { seconds, true, driven(), true } }, true },
        { "silence of -0.0 samples", { loud (seconds), Stretch { 20 * seconds, false, driven(), false, -0.0f }, loud (seconds) }, false },
        { "silent from the start", { quiet (4 * seconds), loud (seconds) }, true },
        { "the host's blocks change size in a rested silence", { loud (seconds), quiet (20 * seconds), Stretch { seconds, false, driven(), false, 0.0f, 64 }, loud (seconds) }, true },
    };

    for (const auto& c : cases)
        for (const auto channels : { 1, 2 })
            for (const auto hostBlock : { 512, 100 })
            {
                const auto outcome = compare (c.stream, channels, hostBlock);
                EXPECT_EQ (outcome.firstDifference, -1) << c.name << ", " << channels << " channel(s), blocks of " << hostBlock;
                if (c.mustRest)
                {
                    EXPECT_GT (outcome.restedBlocks, 0) << c.name << ", " << channels << " channel(s), blocks of " << hostBlock << ": the shortcut never engaged";
                }
            }
}
