/*
 * Draws a toggle button as a dot with its name beside it, centred together, over a faint fill
 * while the mouse is on it. Each paint first brings the name's layout up to date, then places and
 * colours everything from the cached font and width. The mouse handlers only ask for a repaint,
 * since paint reads the hover state itself.
 */
#include "BypassDot.h"

#include "EditorFonts.h"

namespace
{
constexpr float fullFontHeight = 13.0f;
constexpr float smallestFontHeight = 10.0f;
constexpr float textOffset = 14.0f;   // dot (8) and the space after it (6)
constexpr float textPadding = 16.0f;  // dot, space and a margin of 2

float textWidth (const juce::String& text, const juce::Font& font)
{
    // The arguments 0 and -1 take in all the glyphs, and true counts white space as well.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

BypassDot::BypassDot()
    : juce::ToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

BypassDot::~BypassDot() = default;

void BypassDot::mouseEnter (const juce::MouseEvent& event)
{
    juce::Button::mouseEnter (event);
    repaint();
}

void BypassDot::mouseExit (const juce::MouseEvent& event)
{
    juce::Button::mouseExit (event);
    repaint();
}

void BypassDot::updateNameLayout()
{
    const auto name = getButtonText();

    // The stored width starts at -1, which no component has, so the first call gets past this
    // check even with an empty name.
    if (name == laidOutName && getWidth() == laidOutWidth)
        return;

    laidOutName = name;
    laidOutWidth = getWidth();

    // A name too wide for the dot's bounds shrinks, down to a floor; past that it is cut with an ellipsis.
    nameFont = EditorFonts::plain (fullFontHeight);
    nameWidth = 0.0f;

    if (name.isEmpty())
        return;

    nameWidth = textWidth (name, nameFont);
    const auto available = (float) laidOutWidth - textPadding;

    if (available > 0.0f && nameWidth > available)
    {
        // At a width of 60 there is room for 44. A name measuring 55 gets 13 * 44 / 55 = 10.4,
        // while one measuring 88 would get 6.5 and stops at 10. The new font is measured again
        // because paint centres by that width.
        nameFont = EditorFonts::plain (juce::jmax (smallestFontHeight, fullFontHeight * available / nameWidth));
        nameWidth = textWidth (name, nameFont);
    }
}

void BypassDot::paint (juce::Graphics& g)
{
    updateNameLayout();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto on = getToggleState();
    const auto tw = nameWidth;

    const auto groupWidth = tw > 0.0f ? tw + textOffset : 0.0f;
    // With a width of 100 and a name of 40 the group takes 54, so it starts at 23, the dot's
    // centre is at 27 and the text begins at 37. Without a name the dot sits at 10.
    const auto x0 = juce::jmax (2.0f, (w - groupWidth) * 0.5f);
    const auto cx = tw > 0.0f ? x0 + 4.0f : 10.0f;
    const auto cy = h * 0.5f;

    if (isMouseOver())
    {
        g.setColour (colour.withAlpha (0.1f));
        g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);
    }

    const auto fillCircle = [&] (float diameter)
    {
        g.fillEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
    };

    if (on)
    {
        g.setColour (colour.withAlpha (0.3f));
        fillCircle (10.0f);
        g.setColour (colour);
        fillCircle (7.0f);
    }
    else
    {
        g.setColour (paletteInactive.withAlpha (0.5f));
        fillCircle (6.0f);
    }

    if (laidOutName.isNotEmpty())
    {
        g.setFont (nameFont);
        g.setColour (on ? colour : paletteTextDim);
        g.drawText (laidOutName, juce::Rectangle<float> (x0 + textOffset, 0.0f, tw + 4.0f, h), juce::Justification::centredLeft, true);
    }
}
