#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One callout of the help overlay: a box of text joined by a line to the point on the
    control it explains (editor coordinates, unscaled). */
struct HelpCallout
{
    juce::Rectangle<float> box;
    juce::Point<float> target;
    const char* text;
};

/** The callouts, in drawing order. */
extern const HelpCallout helpCallouts[8];

/** Lies over the whole editor and explains it: darkens everything, draws the callouts and
    two footer lines with the closing and keyboard hints. Any mouse press or Escape closes
    it. The editor owns it, hidden, over its whole canvas. Message thread only. */
class HelpOverlay : public juce::Component
{
public:
    HelpOverlay() = default;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Called when the overlay closes itself (a press or Escape); may stay empty. */
    std::function<void()> onClose;

    static constexpr const char* closeHint = "Click anywhere or press Esc to close";

    /** The keyboard hints of the second footer line. */
    static juce::String keyHints();

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};
