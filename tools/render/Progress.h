#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace skarnel::render
{
// A one-line progress display on standard error, only when that is a terminal and the
// render is long: percentage, speed against real time and time left, cut to the
// terminal's width. Without a known length it shows the audio time done and the speed.
class ProgressBar
{
public:
    ProgressBar (const juce::String& label, double sampleRate, std::optional<juce::int64> expectedFrames);
    void update (juce::int64 framesDone);
    void finish();

    // The line for the given state, at most 'columns' characters (exposed for testing).
    static juce::String format (const juce::String& label, double fraction, double speed, double secondsLeft,
                                double audioSeconds, bool lengthKnown, int columns);

private:
    juce::String label;
    double rate;
    std::optional<juce::int64> expected;
    bool shown = false;
    juce::uint32 started = 0, lastDrawn = 0;
};
} // namespace skarnel::render
