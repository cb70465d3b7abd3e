// A strip along the bottom of the Standalone's editor that tells the user something they
// must know (damaged settings, an audio device that plays nothing) and how to act on it.
// It holds one notice about the settings and at most one about the audio device: a new
// device notice replaces the old one, so the strip only ever says what is true now. It
// keeps to the band below the editor's lowest control, so it never covers a control or a
// readout. A click hides it; a notice that audio plays again hides itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace skarnel::standalone
{
class NoticeStrip final : public juce::Component,
                          private juce::ComponentListener,
                          private juce::Timer
{
public:
    enum class Topic
    {
        settings,
        device
    };
    enum class Tone
    {
        warning, // something is wrong and stays wrong until acted on
        allWell  // something came right: said for a while, then hidden
    };

    // 'freeFrom': where, as a fraction of the host's height, the band below the host's
    // controls starts.
    explicit NoticeStrip (float freeFrom) : freeFromTop (freeFrom) { setInterceptsMouseClicks (true, false); }
    ~NoticeStrip() override { watchNothing(); }

    // Shows 'text' as the notice on 'topic' over the bottom band of 'host', following its
    // size, in place of any earlier notice on that topic.
    void show (juce::Component& host, Topic topic, const juce::String& text, Tone tone = Tone::warning)
    {
        auto& notice = noticeOn (topic);
        notice = { text, tone };
        if (watched != &host)
        {
            watchNothing();
            watched = &host;
            host.addComponentListener (this);
            host.addChildComponent (this);
        }
        if (tone == Tone::allWell)
            startTimer (allWellMilliseconds);
        update();
    }

    // Takes the notice on 'topic' away (the strip goes when none is left).
    void clear (Topic topic)
    {
        noticeOn (topic) = {};
        update();
    }

    juce::String text() const
    {
        juce::StringArray lines;
        for (const auto* notice : { &settingsNotice, &deviceNotice })
            if (notice->text.isNotEmpty())
                lines.add (notice->text);
        return lines.joinIntoString ("\n");
    }

    void paint (juce::Graphics& g) override
    {
        const auto warns = settingsNotice.warns() || deviceNotice.warns();
        g.fillAll (warns ? warningColour : allWellColour);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (fontHeight));
        g.drawFittedText (text() + "  (click to hide)", getLocalBounds().reduced (margin), juce::Justification::centredLeft,
                          juce::jmax (1, (getHeight() - 2 * margin) / (int) fontHeight), minimumTextScale);
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        settingsNotice = deviceNotice = {};
        update();
    }

    // What a warning's strip is painted with, for a test that looks at the window.
    static inline const juce::Colour warningColour { 0xff3a1414 };
    static inline const juce::Colour allWellColour { 0xff173a1f };

private:
    struct Notice
    {
        juce::String text;
        Tone tone = Tone::warning;
        bool warns() const { return text.isNotEmpty() && tone == Tone::warning; }
    };

    static constexpr float fontHeight = 14.0f, minimumTextScale = 0.7f;
    static constexpr int margin = 6;
    // Long enough to read a sentence, short enough not to linger as news.
    static constexpr int allWellMilliseconds = 6000;

    Notice& noticeOn (Topic topic) { return topic == Topic::settings ? settingsNotice : deviceNotice; }

    void update()
    {
        setVisible (text().isNotEmpty());
        if (isVisible())
            toFront (false);
        layOut();
        repaint();
    }

    void layOut()
    {
        if (watched != nullptr)
        {
            auto band = watched->getLocalBounds();
            setBounds (band.removeFromBottom (band.getHeight() - juce::roundToInt ((float) band.getHeight() * freeFromTop)));
        }
    }

    // A notice that things came right is news only for a while.
    void timerCallback() override
    {
        stopTimer();
        for (auto* notice : { &settingsNotice, &deviceNotice })
            if (notice->tone == Tone::allWell)
                *notice = {};
        update();
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override { layOut(); }
    void componentBeingDeleted (juce::Component&) override { watched = nullptr; }

    void watchNothing()
    {
        if (watched != nullptr)
        {
            watched->removeComponentListener (this);
            watched->removeChildComponent (this);
        }
        watched = nullptr;
    }

    const float freeFromTop;
    Notice settingsNotice, deviceNotice;
    juce::Component* watched = nullptr;
};
} // namespace skarnel::standalone
