#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The display value of LFO shape `shape` (the "lfo1Shape" choice order) at position `x`
    in cycles; only the fractional part of x counts. Returns -1..1; shapes above 8 and a
    non-finite x give 0. The random shapes come from a fixed hash, so every paint and
    every editor draws the same picture. Pure; never allocates. */
float evaluateLfoShape (unsigned int shape, float x) noexcept;

/** The large LFO picture of an LFO page: the shape's cycle across the width and a marker
    at the running LFO's phase. Message thread only. */
class LFODisplay : public juce::Component
{
public:
    LFODisplay() = default;

    void paint (juce::Graphics&) override;

    int shape = 0;        // shape index 0..8; written by the page's shape combo box
    float phase = 0.0f;   // marker position in cycles 0..1; written by the editor's timer

private:
    // The curve only changes with the shape or the size, so it is built once for both.
    juce::Path curve;
    int curveShape = -1;
    juce::Rectangle<int> curveBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFODisplay)
};
