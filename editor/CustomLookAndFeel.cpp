/*
 * Paints the editor's controls and supplies the default colours that JUCE's stock widgets look up
 * by id. The constructor loads the colour table; after that each drawing method works from its
 * arguments, the control and the control's named properties, so a changed property shows only at
 * the next repaint. Combo boxes take three cooperating steps: drawComboBox and
 * positionComboBoxText both ask comboArrowArea where the chevron goes, and drawLabel then fits the
 * text into the label that was placed. Knobs are built up in layers inside drawRotarySlider, where
 * the order of the calls decides what covers what. Linear sliders get at most a background here
 * and are otherwise left to LookAndFeel_V4.
 */
#include "CustomLookAndFeel.h"

#include "EditorFonts.h"
#include "ThemePalette.h"

#include <cmath>

namespace
{
const juce::Colour boxBackground { 0xFF10101F };        // combo boxes, toggles that are off
const juce::Colour menuBackground { 0xFF16162C };       // pop-up menus, tooltips
const juce::Colour bubbleBackground { 0xF016162C };     // the value bubble of a dragged slider
const juce::Colour knobBodyLight { 0xFF20203A };        // knob body gradient, lit side
const juce::Colour knobBodyDark { 0xFF101020 };         // knob body gradient, shaded side
const juce::Colour knobBodyOutline { 0xFF30304A };
const juce::Colour buttonFill { 0xFF141426 };
const juce::Colour buttonFillHighlighted { 0xFF1C1C34 };

constexpr float buttonCornerSize = 5.0f;
constexpr float comboCornerSize = 4.0f;
constexpr float textHeightPixels = 12.0f;
constexpr float popupTextHeightPixels = 13.0f;
// drawRotarySlider takes a literal 8 off the width and height, twice this inset, so the two must
// change together or the knob goes off centre.
constexpr float knobInsetPixels = 4.0f;     // the knob keeps 4 px free on every side
// About 0.6 degrees. Shorter modulation arcs are left out, because rounded caps would turn them
// into a dot.
constexpr float angleEpsilonRadians = 0.01f;

// A combo box's arrow is a chevron in a zone of 20 px at the right end of the box, inset
// 6.5 px on every side; its text starts 8 px in and ends a clear gap before the chevron.
constexpr float comboArrowZonePixels = 20.0f;
// Leaves a chevron 7 px wide: 20 - 2 * 6.5.
constexpr float comboArrowInsetPixels = 6.5f;
constexpr float comboArrowStrokePixels = 1.6f;
constexpr float comboTextGapPixels = 4.0f;
constexpr int comboTextLeftPixels = 8;
constexpr float comboTextSmallestHeightPixels = 10.0f;   // a long text shrinks to this, then squeezes

// Dialogs keep JUCE's sizes (pixels) in the editor's typeface.
constexpr float dialogTitleHeightPixels = 17.0f;
constexpr float dialogMessageHeightPixels = 15.0f;
constexpr float dialogLabelHeightPixels = 12.0f;

// A missing entry gives a null pointer and reads as false, so a control that never had the
// property set needs no special case.
bool propertyIsTrue (const juce::Component& component, const char* key)
{
    const auto* value = component.getProperties().getVarPointer (key);
    return value != nullptr && static_cast<bool> (*value);
}

// Sine goes to x and minus cosine to y because screen y grows downwards; this matches the angles
// addCentredArc uses. With centre (50, 50), radius 20 and an angle of pi / 2 the result is (70,
// 50), three o'clock.
juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angleRadians) noexcept
{
    return { cx + radius * std::sin (angleRadians), cy - radius * std::cos (angleRadians) };
}

// The radius is that of the stroke's centre line, so the ink reaches width / 2 to either side of
// it, and the rounded caps run past both end angles by the same amount.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float fromRadians, float toRadians, float width)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromRadians, toRadians, true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}

/** The box a combo box's chevron is drawn in, for a box of `width` x `height`. */
juce::Rectangle<float> comboArrowArea (int width, int height)
{
    // The same rectangle as the frame in drawComboBox; keep the two alike or the chevron shifts
    // against its box. For a box of 100 x 24 the frame spans x 1 to 99, the zone 79 to 99 and the
    // returned area 85.5 to 92.5.
    const juce::Rectangle<float> r { 1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2) };
    // In a box narrower than the zone, the zone shrinks to the frame instead of starting to the
    // left of it.
    const auto zoneWidth = juce::jmin (r.getWidth(), comboArrowZonePixels);
    return juce::Rectangle<float> (r.getRight() - zoneWidth, 1.0f, zoneWidth, r.getHeight()).reduced (comboArrowInsetPixels);
}

/** Width (pixels) of a line of text as the fitted-text drawing measures it. */
float lineWidth (const juce::Font& font, const juce::String& text)
{
    // Measures from the left edge of the first glyph to the right edge of the last. Trimming keeps
    // outer spaces from counting as width, and text without glyphs gives 0 instead of indexing
    // glyph -1.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text.trim(), 0.0f, 0.0f);
    const auto count = glyphs.getNumGlyphs();
    return count > 0 ? glyphs.getGlyph (count - 1).getRight() - glyphs.getGlyph (0).getLeft() : 0.0f;
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
{
    // Reaches text that JUCE draws itself with the default sans-serif font, which does not pass
    // through EditorFonts.
    setDefaultSansSerifTypefaceName (EditorFonts::sansSerifTypefaceName());

    // These are defaults: a component that sets the same colour id on itself wins over the entry
    // here.
    setColour (juce::ResizableWindow::backgroundColourId, paletteBackground);
    setColour (juce::ComboBox::backgroundColourId, boxBackground);
    setColour (juce::ComboBox::outlineColourId, paletteOutline);
    setColour (juce::ComboBox::textColourId, paletteText);
    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    setColour (juce::PopupMenu::textColourId, paletteText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, paletteAccentDim.withAlpha (0.6f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::Label::textColourId, paletteTextDim);
    setColour (juce::TooltipWindow::backgroundColourId, menuBackground);
    setColour (juce::TooltipWindow::textColourId, paletteText);
    setColour (juce::TooltipWindow::outlineColourId, paletteAccentDim);
    setColour (juce::TextButton::buttonColourId, palettePanel);
    setColour (juce::TextButton::textColourOffId, paletteText);
    setColour (juce::Slider::textBoxTextColourId, paletteText.withAlpha (0.75f));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::BubbleComponent::backgroundColourId, bubbleBackground);
    setColour (juce::BubbleComponent::outlineColourId, paletteAccentDim);

    // Dialogs: a panel framed like the tooltips, with text fields like the preset search.
    setColour (juce::AlertWindow::backgroundColourId, palettePanel);
    setColour (juce::AlertWindow::textColourId, paletteText);
    setColour (juce::AlertWindow::outlineColourId, paletteAccentDim);
    setColour (juce::TextEditor::backgroundColourId, paletteBackground);
    setColour (juce::TextEditor::textColourId, paletteText);
    setColour (juce::TextEditor::highlightColourId, paletteAccentDim.withAlpha (0.6f));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, paletteOutline);
    setColour (juce::TextEditor::focusedOutlineColourId, paletteAccentDim);
    setColour (juce::CaretComponent::caretColourId, paletteAccent);

    // Linear sliders (the matrix amounts): a rail like the knob track, the value in the accent.
    setColour (juce::Slider::backgroundColourId, paletteOutline);
    // The base class reads these slider ids in drawLinearSlider; the knobs do not use them and
    // take their colours straight from the palette or their accent property.
    setColour (juce::Slider::trackColourId, paletteAccentDim);
    setColour (juce::Slider::thumbColourId, paletteAccent);
    setColour (juce::Slider::textBoxHighlightColourId, paletteAccentDim.withAlpha (0.6f));

    // The preset lists' scroll bars.
    setColour (juce::ScrollBar::thumbColourId, paletteAccentDim);
}

//==============================================================================
void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The 1 px outline is centred on this rectangle's edge, so without the inset its outer half
    // would be clipped. The background colour JUCE passes in is ignored: a button's own
    // buttonColourId has no effect on this drawing.
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto active = propertyIsTrue (button, propertyKeys::active);

    // Pressed wins over active, and active over highlighted, so an active button shows no change
    // of fill under the mouse.
    if (shouldDrawButtonAsDown)
        g.setColour (paletteAccent.withAlpha (0.35f));
    else if (active)
        g.setColour (paletteAccentDim.withAlpha (0.28f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? buttonFillHighlighted : buttonFill);

    g.fillRoundedRectangle (r, buttonCornerSize);

    // The outline does not look at the pressed state, so an active button keeps its active frame
    // while it is held down.
    if (active)
        g.setColour (paletteAccent.withAlpha (0.6f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? paletteAccentDim : paletteOutline);

    g.drawRoundedRectangle (r, buttonCornerSize, 1.0f);
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool, bool shouldDrawButtonAsDown)
{
    const auto lit = shouldDrawButtonAsDown || propertyIsTrue (button, propertyKeys::active);

    g.setFont (EditorFonts::plain (textHeightPixels));
    g.setColour (lit ? paletteAccent : paletteText);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto r = button.getLocalBounds().toFloat().reduced (2.0f);
    // Half the height as corner size makes the ends full semicircles.
    const auto corner = r.getHeight() / 2.0f;
    const auto on = button.getToggleState();

    g.setColour (on ? paletteAccent.withAlpha (0.18f) : boxBackground);
    g.fillRoundedRectangle (r, corner);
    g.setColour (on ? paletteAccent.withAlpha (0.55f) : paletteOutline);
    g.drawRoundedRectangle (r, corner, 1.0f);

    // A wash laid over whichever fill was drawn before, so one step serves both the on and the off
    // state.
    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (paletteAccent.withAlpha (0.08f));
        g.fillRoundedRectangle (r, corner);
    }

    // The widest dot, the 8 px halo, covers 4 to 12 px from the left edge of the pill; the text
    // area starts at 14 px, which leaves 2 px between them.
    const juce::Point<float> indicator { r.getX() + 8.0f, r.getCentreY() };

    if (on)
    {
        g.setColour (paletteAccent.withAlpha (0.25f));
        fillCircle (g, indicator, 8.0f);
        g.setColour (paletteAccent);
        fillCircle (g, indicator, 5.0f);
    }
    else
    {
        g.setColour (paletteInactive);
        fillCircle (g, indicator, 4.0f);
    }

    // The label is centred in what remains to the right of the dot, not in the whole pill. A
    // toggle 80 px wide has a pill from x 2 to 78 and a text area from 16 to 78.
    const juce::Rectangle<float> textArea { r.getX() + 14.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 14.0f), r.getHeight() };

    g.setFont (EditorFonts::plain (textHeightPixels));
    g.setColour (on ? paletteAccent : paletteTextDim);
    g.drawText (button.getButtonText(), textArea, juce::Justification::centred, true);
}

//==============================================================================
void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> r { 1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2) };

    g.setColour (boxBackground);
    g.fillRoundedRectangle (r, comboCornerSize);

    // Passing true counts child components too, so focus or the mouse on the label inside the box
    // also lights the frame. Focus wins over hover.
    if (box.hasKeyboardFocus (true))
        g.setColour (paletteAccent);
    else if (box.isMouseOver (true))
        g.setColour (paletteAccentDim);
    else
        g.setColour (paletteOutline);

    g.drawRoundedRectangle (r, comboCornerSize, 1.0f);

    const auto arrow = comboArrowArea (width, height);
    // The chevron's height is fixed at 5 px, from cy - 2 to cy + 3, whatever the height of the
    // box; only its width comes from the arrow area.
    const auto cy = arrow.getY() + arrow.getHeight() / 2.0f;

    juce::Path chevron;
    chevron.startNewSubPath (arrow.getX(), cy - 2.0f);
    chevron.lineTo (arrow.getX() + arrow.getWidth() / 2.0f, cy + 3.0f);
    chevron.lineTo (arrow.getRight(), cy - 2.0f);

    g.setColour (paletteTextDim);
    g.strokePath (chevron, juce::PathStrokeType (comboArrowStrokePixels, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void CustomLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Whole pixels, rounded away from the chevron's left edge (its stroke included).
    const auto chevronLeft = comboArrowArea (box.getWidth(), box.getHeight()).getX() - comboArrowStrokePixels / 2.0f;
    // For a box of 100 x 24 the chevron starts at 85.5 and its stroke at 84.7; less the 4 px gap
    // that is 80.7, floored to 80, so the label is 72 px wide.
    const auto textRight = (int) std::floor (chevronLeft - comboTextGapPixels);

    // A box too narrow for any text gets a label of zero width, not a negative one; drawLabel
    // checks for that before it scales.
    label.setBounds (comboTextLeftPixels, 1, juce::jmax (0, textRight - comboTextLeftPixels), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void CustomLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A local copy: the shrinking below lasts for this paint only, and the label's own font stays
    // at full height, so text grows back when the box gets wider or the text shorter.
    auto font = label.getFont();

    // As the bypass dots do with their names: a combo box's text wider than its room
    // shrinks first; the fitted drawing then squeezes or cuts it only below the floor.
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr)
    {
        const auto room = (float) label.getWidth();
        const auto wanted = lineWidth (font, label.getText());

        // Since room is above 0, wanted is too, and the division is defined. With a 12 px font and
        // 72 px of room, text 80 px wide is drawn at 10.8 px; text 96 px wide would need 9 px and
        // stops at the floor of 10.
        if (room > 0.0f && wanted > room)
            font = font.withHeight (juce::jmax (comboTextSmallestHeightPixels, font.getHeight() * room / wanted));
    }

    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);
    // Draws across the label's full bounds, the same width the shrinking measured against; taking
    // a border off here alone would make the text squeeze again. One line at most, and a minimum
    // scale of 0 selects JUCE's default squeeze limit.
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1, 0.0f);
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont()
{
    return EditorFonts::plain (dialogTitleHeightPixels).boldened();
}

juce::Font CustomLookAndFeel::getAlertWindowMessageFont()
{
    // AlertWindow also measures its message with this font, so changing the height changes the
    // size of the dialogs.
    return EditorFonts::plain (dialogMessageHeightPixels);
}

juce::Font CustomLookAndFeel::getAlertWindowFont()
{
    return EditorFonts::plain (dialogLabelHeightPixels);
}

//==============================================================================
void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = (float) juce::jmax (0, width - 8);
    const auto h = (float) juce::jmax (0, height - 8);
    const auto cx = (float) x + knobInsetPixels + w / 2.0f;
    const auto cy = (float) y + knobInsetPixels + h / 2.0f;
    const auto radius = juce::jmin (w, h) / 2.0f;
    // The minimum of 2.5 px applies up to a radius of about 29 px. A knob area of 80 x 80 has
    // radius 36, a track of 3.06 px and an arc radius of 34.47, which puts the outer edge of the
    // track exactly on the radius.
    const auto track = juce::jmax (2.5f, radius * 0.085f);
    const auto arcRadius = radius - track / 2.0f;
    const auto angleSpan = rotaryEndAngle - rotaryStartAngle;
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * angleSpan;

    const auto& properties = slider.getProperties();
    auto knobColour = paletteAccent;

    // An opaque ARGB value has its top bit set, so held as a signed int it is negative: 0xFF10101F
    // becomes -15724513. Widening to 64 bits and then cutting to 32 unsigned bits restores the
    // original pattern, whichever integer type was stored.
    if (const auto* accent = properties.getVarPointer (propertyKeys::accentColour))
        knobColour = juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (*accent)));

    // Stays true during a drag even when the mouse has left the knob; a disabled knob never lights
    // up.
    const auto hover = slider.isMouseOverOrDragging() && slider.isEnabled();

    // Body.
    const auto body = arcRadius - track / 2.0f - 2.0f;
    const auto bodyArea = juce::Rectangle<float> (body * 2.0f, body * 2.0f).withCentre ({ cx, cy });
    // The final true makes the gradient radial, with its light centre up and to the left of the
    // knob's middle.
    g.setGradientFill (juce::ColourGradient (knobBodyLight, cx - 0.4f * body, cy - 0.5f * body,
                                             knobBodyDark, cx + 0.6f * body, cy + 0.8f * body, true));
    g.fillEllipse (bodyArea);
    g.setColour (hover ? knobColour.withAlpha (0.35f) : knobBodyOutline);
    g.drawEllipse (bodyArea, 1.0f);

    // Track.
    g.setColour (paletteOutline);
    strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle, track);

    // Modulated position.
    const auto* modPos = properties.getVarPointer (propertyKeys::modPos);
    // This angle is not clamped, so modPos has to stay within 0..1 or the arc and the dot run past
    // the ends of the track.
    const auto modAngle = modPos != nullptr ? rotaryStartAngle + static_cast<float> (static_cast<double> (*modPos)) * angleSpan
                                            : valueAngle;

    if (modPos != nullptr && std::abs (modAngle - valueAngle) > angleEpsilonRadians)
    {
        g.setColour (knobColour.brighter (0.4f).withAlpha (0.5f));
        // Smaller angle first, so the arc is drawn the same way whether modulation pulls the value
        // up or down.
        strokeArc (g, cx, cy, arcRadius + 2.0f, juce::jmin (valueAngle, modAngle), juce::jmax (valueAngle, modAngle), 2.0f);
    }

    // Amount of the route that modulates this knob, and its corner marker.
    if (const auto* modAmount = properties.getVarPointer (propertyKeys::modAmount))
    {
        // Value plus amount can pass either end of the range, so it is clamped: at 0.8 with an
        // amount of 0.5 the arc runs from 0.8 to 1.0, not to 1.3. The limits require the start
        // angle to be no greater than the end angle.
        const auto target = juce::jlimit (rotaryStartAngle, rotaryEndAngle,
                                          valueAngle + static_cast<float> (static_cast<double> (*modAmount)) * angleSpan);

        if (std::abs (target - valueAngle) > angleEpsilonRadians)
        {
            g.setColour (knobColour.withAlpha (0.9f));
            strokeArc (g, cx, cy, arcRadius + 5.0f, juce::jmin (valueAngle, target), juce::jmax (valueAngle, target), 1.6f);
        }

        // Outside the length check above: an amount of 0 draws no arc but still marks the knob as
        // having a route.
        const juce::Rectangle<float> marker { (float) (x + width - 12), (float) (y + 4), 8.0f, 8.0f };
        g.setColour (knobColour);
        g.fillEllipse (marker);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawEllipse (marker, 1.0f);
    }

    // Value arc over its glow.
    if (sliderPosProportional > 0.001f)
    {
        // Skipped near zero, where the rounded caps would leave a blob at the start of the track.
        // The glow goes first, at 2.4 times the width, so that it shows on both sides of the value
        // arc; both start at the low end of the range.
        g.setColour (knobColour.withAlpha (hover ? 0.30f : 0.18f));
        strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, valueAngle, track * 2.4f);
        g.setColour (hover ? knobColour.brighter (0.15f) : knobColour);
        strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, valueAngle, track);
    }

    // Pointer and thumb.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, 0.35f * arcRadius, valueAngle),
                                   pointOnCircle (cx, cy, arcRadius - track - 3.0f, valueAngle)), 2.0f);
    g.setColour (juce::Colours::white);
    fillCircle (g, pointOnCircle (cx, cy, arcRadius, valueAngle), 5.0f);

    // Drawn even when the modulation arc was left out as too short. The dot sits 4 px inside the
    // track, so it and the thumb both remain visible when their angles agree.
    if (modPos != nullptr)
    {
        g.setColour (knobColour.brighter (0.5f).withAlpha (0.6f));
        fillCircle (g, pointOnCircle (cx, cy, arcRadius - 4.0f, modAngle), 5.0f);
    }

    // Last, so the tint lies over the whole knob. Ring and outline reach 3 px past the radius,
    // which still fits in the 4 px inset.
    if (propertyIsTrue (slider, propertyKeys::dropHover))
    {
        const auto ring = juce::Rectangle<float> ((radius + 2.0f) * 2.0f, (radius + 2.0f) * 2.0f).withCentre ({ cx, cy });
        g.setColour (knobColour.withAlpha (0.18f));
        g.fillEllipse (ring);
        g.setColour (knobColour);
        g.drawEllipse (ring, 2.0f);
    }
}

juce::Font CustomLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return EditorFonts::plain (popupTextHeightPixels);
}

void CustomLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // Painted before the base class call, which puts the value on top. The half pixel off each
    // side leaves a 1 px gap between wells of bars that touch.
    if (slider.isBar())
    {
        g.setColour (paletteOutline.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<int> (x, y, width, height).toFloat().reduced (0.5f, 0.0f));
    }

    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

int CustomLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // The result is a set of permitted sides; with this one flag the bubble is not offered a place
    // below or beside the knob.
    return juce::BubbleComponent::above;
}
