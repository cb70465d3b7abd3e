#include "Progress.h"

#include <cstdlib>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace skarnel::render
{
namespace
{
constexpr double showForSecondsOfAudio = 10.0;
constexpr juce::uint32 redrawMilliseconds = 100;
constexpr int maxBarCells = 40;

int terminalColumns()
{
    winsize size {};
    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const auto* columns = std::getenv ("COLUMNS"); columns != nullptr && std::atoi (columns) > 0)
        return std::atoi (columns);
    return 80;
}

juce::String clock (double seconds)
{
    const auto s = (int) std::ceil (juce::jmax (0.0, seconds));
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}
} // namespace

ProgressBar::ProgressBar (const juce::String& name, double sampleRate, std::optional<juce::int64> expectedFrames)
    : label (name), rate (sampleRate), expected (expectedFrames)
{
    shown = isatty (STDERR_FILENO) && (! expected || (double) *expected >= showForSecondsOfAudio * rate);
    started = juce::Time::getMillisecondCounter();
}

juce::String ProgressBar::format (const juce::String& label, double fraction, double speed, double secondsLeft,
                                  double audioSeconds, bool lengthKnown, int columns)
{
    const auto speedText = (speed < 10.0 ? juce::String (speed, 1) : juce::String (juce::roundToInt (speed))) + "x";
    const auto tail = lengthKnown ? " " + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "% " + speedText + " " + clock (secondsLeft) + " left"
                                  : " " + clock (audioSeconds) + " done " + speedText;
    auto name = label;
    const auto room = columns - 1 - tail.length();
    // The bar takes what is left after a name of at most 24 characters.
    auto nameWidth = juce::jmin (name.length(), 24, juce::jmax (0, room - (lengthKnown ? 12 : 0)));
    if (nameWidth < name.length())
        name = nameWidth > 3 ? name.substring (0, nameWidth - 3) + "..." : name.substring (0, nameWidth);
    auto line = name;
    if (lengthKnown)
    {
        const auto cells = juce::jmin (maxBarCells, room - name.length() - 3);
        if (cells >= 5)
        {
            const auto filled = (int) (juce::jlimit (0.0, 1.0, fraction) * cells);
            line << " [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", cells - filled) << "]";
        }
    }
    line << tail;
    return line.substring (0, juce::jmax (0, columns - 1));
}

void ProgressBar::update (juce::int64 framesDone)
{
    if (! shown)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    const bool last = expected && framesDone >= *expected;
    if (now - lastDrawn < redrawMilliseconds && ! last)
        return;
    lastDrawn = now;

    const auto elapsed = juce::jmax (1.0e-3, (now - started) / 1000.0);
    const auto audioSeconds = (double) framesDone / rate;
    const auto speed = audioSeconds / elapsed;
    const auto fraction = expected ? (double) framesDone / (double) *expected : 0.0;
    const auto left = expected && speed > 0.0 ? ((double) (*expected - framesDone) / rate) / speed : 0.0;
    std::cerr << "\r" << format (label, fraction, speed, left, audioSeconds, expected.has_value(), terminalColumns()) << std::flush;
}

void ProgressBar::finish()
{
    if (shown)
        std::cerr << "\n";
}
} // namespace skarnel::render
