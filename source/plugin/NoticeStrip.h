// A strip along the bottom of the Standalone's window that tells the user something they
// must know (damaged settings, no audio device) and how to act on it. A click hides it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace skarnel::standalone
{
class NoticeStrip final : public juce::Component,
                          private juce::ComponentListener
{
public:
    NoticeStrip() { setInterceptsMouseClicks (true, false); }
    ~NoticeStrip() override { watchNothing(); }

    // Shows 'text' over the bottom of 'host', following its size. Messages pile up, newest
    // last, until the user dismisses the strip.
    void show (juce::Component& host, const juce::String& text)
    {
        if (! lines.contains (text))
            lines.add (text);
        if (watched != &host)
        {
            watchNothing();
            watched = &host;
            host.addComponentListener (this);
            host.addAndMakeVisible (this);
        }
        setVisible (true);
        toFront (false);
        layOut();
        repaint();
    }

    juce::String text() const { return lines.joinIntoString ("\n"); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3a1414));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (fontHeight));
        g.drawFittedText (text() + "\n(click to hide)", getLocalBounds().reduced (margin), juce::Justification::centredLeft, maxLines);
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        lines.clear();
        setVisible (false);
    }

private:
    static constexpr float fontHeight = 14.0f;
    static constexpr int margin = 8, lineHeight = 17, maxLines = 12;

    void layOut()
    {
        if (watched == nullptr)
            return;
        const auto wanted = 2 * margin + lineHeight * juce::jmin (maxLines, lines.size() * 3 + 1);
        setBounds (watched->getLocalBounds().removeFromBottom (juce::jmin (wanted, watched->getHeight())));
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

    juce::StringArray lines;
    juce::Component* watched = nullptr;
};
} // namespace skarnel::standalone
