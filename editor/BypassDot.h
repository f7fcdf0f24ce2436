#pragma once

#include "ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The on/off switch of one effect: a dot followed by the effect's name, lit in the
    effect's colour when on. Clicking flips it like any toggle button; the editor binds its
    state to the effect's enable parameter. Named in the editor as `OrvaneEditor::BypassDot`. */
class BypassDot : public juce::ToggleButton
{
public:
    BypassDot();
    ~BypassDot() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Colour of the dot, of the text when on and of the hover fill. */
    juce::Colour colour = paletteAccent;

private:
    /** The name's font and width for the current name and component width, measured again
        only when either changes (the editor repaints at 30 Hz). */
    void updateNameLayout();

    juce::String laidOutName;
    int laidOutWidth = -1;
    juce::Font nameFont;
    float nameWidth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassDot)
};
