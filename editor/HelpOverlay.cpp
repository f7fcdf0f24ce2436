/*
 * Draws a dimmed layer of explanations over the editor and takes itself away on a press or Escape.
 * The callouts come from one table in unscaled canvas coordinates, so a control moved in the
 * editor's layout needs its entry moved too. Both ways of closing meet in close, which hides the
 * overlay and then tells its owner through onClose.
 */
#include "HelpOverlay.h"

#include "EditorFonts.h"
#include "ThemePalette.h"

// The header's extern declaration gives this const array external linkage; without it the table
// would be local to this file. An entry gives its box as x, y, width, height, then the target
// point.
const HelpCallout helpCallouts[8] {
    { { 250.0f, 74.0f, 300.0f, 24.0f }, { 450.0f, 32.0f }, "Presets - save your own, < > to browse" },
    { { 630.0f, 74.0f, 330.0f, 24.0f }, { 770.0f, 32.0f }, "RND randomizes - A/B compares two states" },
    { { 385.0f, 150.0f, 380.0f, 46.0f }, { 575.0f, 250.0f }, "Spectrogram - drag the dashed lines to set the filter, watch Input / Output / Diff" },
    { { 470.0f, 286.0f, 400.0f, 44.0f }, { 400.0f, 308.0f }, "Signal chain - click a card to edit that segment, click a LED to bypass a module" },
    { { 330.0f, 452.0f, 400.0f, 46.0f }, { 575.0f, 400.0f }, "Focus panel - the selected segment's modules; the dot header toggles each module" },
    { { 40.0f, 534.0f, 300.0f, 46.0f }, { 110.0f, 602.0f }, "Mod sources - CLICK to edit, DRAG onto a knob to modulate, drag the knob's dot to set depth" },
    { { 370.0f, 548.0f, 300.0f, 40.0f }, { 497.0f, 604.0f }, "Macros - assign via the MATRIX page, automate from your DAW" },
    { { 700.0f, 556.0f, 300.0f, 24.0f }, { 766.0f, 604.0f }, "Dry/Wet + Output - always one knob away" },
};

namespace
{
constexpr float calloutCorner = 4.0f;
constexpr int calloutMaxLines = 2;
constexpr int footerWidth = 1150;

/** Where the callout's line meets its box: the target limited to the box's extent. */
juce::Point<float> anchorOn (juce::Rectangle<float> box, juce::Point<float> target)
{
    // The fourth callout's box spans x 470 to 870 and y 286 to 330; its target (400, 308) lies to
    // the left, so x becomes 470 and y stays 308, and the line runs level into the left edge.
    const auto x = box.getX() > target.x ? box.getX() : juce::jmin (box.getRight(), target.x);
    const auto y = box.getY() > target.y ? box.getY() : juce::jmin (box.getBottom(), target.y);
    return { x, y };
}
} // namespace

juce::String HelpOverlay::keyHints()
{
    // The text holds bytes outside ASCII, which the plain const char* constructor does not expect,
    // hence fromUTF8.
    return juce::String::fromUTF8 ("Ctrl+click knob = type a value    \xe2\x80\xa2    double-click = reset    \xe2\x80\xa2    Ctrl+Z/Y = undo/redo");
}

void HelpOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.78f));

    for (const auto& callout : helpCallouts)
    {
        const auto accent = paletteAccent.withAlpha (0.85f);
        const auto anchor = anchorOn (callout.box, callout.target);

        g.setColour (accent);
        g.drawLine ({ callout.target, anchor }, 1.0f);
        g.fillEllipse (callout.target.x - 2.5f, callout.target.y - 2.5f, 5.0f, 5.0f);

        g.setColour (palettePanel.withAlpha (0.92f));
        g.fillRoundedRectangle (callout.box, calloutCorner);
        g.setColour (paletteAccent.withAlpha (0.7f));
        g.drawRoundedRectangle (callout.box, calloutCorner, 1.0f);

        const auto rounded = callout.box.toNearestInt();
        // The insets of 8 and 3 pixels keep the text off the border; jmax stops a small box from
        // giving a negative size.
        const juce::Rectangle<int> textArea { rounded.getX() + 8, rounded.getY() + 3,
                                              juce::jmax (0, rounded.getWidth() - 16),
                                              juce::jmax (0, rounded.getHeight() - 6) };
        g.setColour (paletteText);
        g.setFont (EditorFonts::plain (11.0f));
        g.drawFittedText (callout.text, textArea, juce::Justification::centredLeft, calloutMaxLines);
    }

    g.setColour (paletteTextDim);
    g.setFont (EditorFonts::plain (11.5f));
    g.drawText (closeHint, juce::Rectangle<int> (0, 682, footerWidth, 16), juce::Justification::centred, true);
    g.setFont (EditorFonts::plain (12.0f));
    g.drawText (keyHints(), juce::Rectangle<int> (0, 700, footerWidth, 18), juce::Justification::centred, true);
}

bool HelpOverlay::keyPressed (const juce::KeyPress& key)
{
    // Other keys are reported as unused, so JUCE can offer them to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    close();
    return true;
}

void HelpOverlay::mouseDown (const juce::MouseEvent&)
{
    close();
}

void HelpOverlay::close()
{
    // Hidden before the callback, so onClose already finds the overlay invisible. Calling an empty
    // std::function would throw, hence the test.
    setVisible (false);

    if (onClose != nullptr)
        onClose();
}
