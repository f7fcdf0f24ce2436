/*
 * Calls the drawing methods of CustomLookAndFeel on a magnified Canvas and samples points whose
 * expected colour is worked out by blending the same layers. Knob and KnobGeometry recompute where
 * the rotary slider's parts must lie, so the knob tests can name a point by radius and proportion.
 * State reaches the drawing code through arguments, through component properties such as modPos
 * and modAmount, or through real hover and focus, which need a window on the desktop. The last two
 * tests open the complete editor and inspect snapshots of its own controls.
 */
#include "EditorTestSupport.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/ThemePalette.h"

using testSupport::Canvas;
using testSupport::colourNear;
using testSupport::over;

namespace
{
const auto black = juce::Colours::black;
constexpr float magnification = 4.0f;

/** Where the knob drawing puts things, for a knob drawn in (0, 0, size, size). */
struct KnobGeometry
{
    // For the 80-pixel knob the inner square is 72 wide, so the centre is at 40 and the radius is
    // 36. The track is 36 * 0.085 = 3.06 thick, its middle line has radius 34.47, and the body
    // ends at 34.47 - 1.53 - 2 = 30.94. These formulas have to change together with the drawing
    // code.
    explicit KnobGeometry (int size, const juce::Slider& slider)
    {
        const auto inner = (float) (size - 8);
        cx = 4.0f + inner / 2.0f;
        cy = cx;
        radius = inner / 2.0f;
        // The floor of 2.5 takes effect for radii below about 29.4.
        track = juce::jmax (2.5f, radius * 0.085f);
        arc = radius - track / 2.0f;
        body = arc - track / 2.0f - 2.0f;
        // Taken from the slider, as the drawing call does, so both use the same range of angles.
        start = slider.getRotaryParameters().startAngleRadians;
        end = slider.getRotaryParameters().endAngleRadians;
    }

    // Maps a proportion from 0 to 1 linearly to the slider's rotary range; 0.5 gives the angle
    // halfway between start and end.
    float angleAt (float proportion) const { return start + proportion * (end - start); }

    // Angles run clockwise from the top, as in JUCE's arcs, hence sine for x and minus cosine for
    // y. An angle of pi gives the point straight below the centre.
    juce::Point<float> at (float r, float angle) const { return { cx + r * std::sin (angle), cy - r * std::cos (angle) }; }

    /** The body's gradient colour at a point (the fill without anything drawn over it). */
    juce::Colour bodyAt (juce::Point<float> p) const
    {
        const juce::Point<float> from { cx - 0.4f * body, cy - 0.5f * body };
        const juce::Point<float> to { cx + 0.6f * body, cy + 0.8f * body };
        const juce::ColourGradient gradient (juce::Colour (0xFF20203A), from, juce::Colour (0xFF101020), to, true);
        // The gradient is radial, so the position in it is the distance from its origin divided by
        // its full length. The knob's centre lies 0.64 of the body radius from the origin and the
        // length is 1.64, which is 39 percent of the way.
        return gradient.getColourAtPosition (from.getDistanceFrom (p) / from.getDistanceFrom (to));
    }

    float cx, cy, radius, track, arc, body, start, end;
};

struct Knob
{
    Knob()
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setSize (size, size);
    }

    Canvas draw (float proportion)
    {
        return Canvas (size, size, magnification, black, [&] (juce::Graphics& g)
        {
            const auto rotary = slider.getRotaryParameters();
            // The proportion is passed in directly, so the slider's own value plays no part. The
            // slider supplies its properties, enabled state and hover.
            lookAndFeel.drawRotarySlider (g, 0, 0, size, size, proportion,
                                          rotary.startAngleRadians, rotary.endAngleRadians, slider);
        });
    }

    static constexpr int size = 80;
    CustomLookAndFeel lookAndFeel;
    juce::Slider slider;
    // Must stay below slider, because members are initialised in the order they are declared and
    // this one reads the slider's angles.
    KnobGeometry geometry { size, slider };
};

} // namespace

TEST (CustomLookAndFeel, SetsThePaletteColoursOnJucesDarkScheme)
{
    CustomLookAndFeel lookAndFeel;

    struct Case
    {
        const char* name;
        int colourId;
        juce::Colour expected;
    };

    const Case cases[] {
        { "window background", juce::ResizableWindow::backgroundColourId, paletteBackground },
        { "combo background", juce::ComboBox::backgroundColourId, juce::Colour (0xFF10101F) },
        { "combo outline", juce::ComboBox::outlineColourId, paletteOutline },
        { "combo text", juce::ComboBox::textColourId, paletteText },
        { "menu background", juce::PopupMenu::backgroundColourId, juce::Colour (0xFF16162C) },
        { "menu text", juce::PopupMenu::textColourId, paletteText },
        { "menu highlight", juce::PopupMenu::highlightedBackgroundColourId, paletteAccentDim.withAlpha (0.6f) },
        { "menu highlighted text", juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { "label text", juce::Label::textColourId, paletteTextDim },
        { "tooltip background", juce::TooltipWindow::backgroundColourId, juce::Colour (0xFF16162C) },
        { "tooltip text", juce::TooltipWindow::textColourId, paletteText },
        { "tooltip outline", juce::TooltipWindow::outlineColourId, paletteAccentDim },
        { "button", juce::TextButton::buttonColourId, palettePanel },
        { "button text", juce::TextButton::textColourOffId, paletteText },
        { "slider text", juce::Slider::textBoxTextColourId, paletteText.withAlpha (0.75f) },
        { "slider text background", juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { "slider text outline", juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { "bubble background", juce::BubbleComponent::backgroundColourId, juce::Colour (0xF016162C) },
        { "bubble outline", juce::BubbleComponent::outlineColourId, paletteAccentDim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Comparing the packed values includes alpha, which separates the bubble background,
        // 0xF016162C, from the opaque tooltip background of the same colour.
        EXPECT_EQ (lookAndFeel.findColour (c.colourId).getARGB(), c.expected.getARGB());
    }

    // Everything else keeps JUCE's dark scheme.
    EXPECT_EQ (lookAndFeel.getCurrentColourScheme(), juce::LookAndFeel_V4::getDarkColourScheme());
}

TEST (CustomLookAndFeel, ButtonBackgroundFollowsPressHoverAndActive)
{
    struct Case
    {
        const char* name;
        bool active, highlighted, down;
        juce::Colour fill, outline;
    };

    // The cases fix the precedence. For the fill, pressed beats active and active beats hover; for
    // the outline, active comes first and pressing makes no difference to it.
    const Case cases[] {
        { "idle", false, false, false, juce::Colour (0xFF141426), paletteOutline },
        { "under the mouse", false, true, false, juce::Colour (0xFF1C1C34), paletteAccentDim },
        { "pressed", false, true, true, paletteAccent.withAlpha (0.35f), paletteAccentDim },
        { "active", true, false, false, paletteAccentDim.withAlpha (0.28f), paletteAccent.withAlpha (0.6f) },
        { "active under the mouse", true, true, false, paletteAccentDim.withAlpha (0.28f), paletteAccent.withAlpha (0.6f) },
        { "active and pressed", true, true, true, paletteAccent.withAlpha (0.35f), paletteAccent.withAlpha (0.6f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CustomLookAndFeel lookAndFeel;
        juce::TextButton button;
        button.setSize (100, 30);

        // The property is left unset in the other cases, so a missing property has to count as
        // inactive.
        if (c.active)
            button.getProperties().set (propertyKeys::active, true);

        const Canvas canvas (100, 30, magnification, black, [&] (juce::Graphics& g)
        {
            // Red is passed as the button's background colour but appears in no expected colour,
            // so the drawing must not use it.
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        });

        EXPECT_TRUE (colourNear (canvas.at (50.0f, 15.0f), over (black, c.fill)));
        // Here the outline lies over the black canvas and not over the button's fill, so it is
        // blended with black alone.
        EXPECT_TRUE (colourNear (canvas.at (50.0f, 0.8f), over (black, c.outline)));  // outside the fill
        EXPECT_TRUE (colourNear (canvas.at (50.0f, 0.2f), black));                    // the 1-pixel margin
    }
}

TEST (CustomLookAndFeel, ButtonTextLightsWhenActiveOrPressed)
{
    struct Case
    {
        const char* name;
        bool active, down;
        juce::Colour lit, unlit;
    };

    const Case cases[] {
        { "idle", false, false, paletteText, paletteAccent },
        { "pressed", false, true, paletteAccent, paletteText },
        { "active", true, false, paletteAccent, paletteText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CustomLookAndFeel lookAndFeel;
        juce::TextButton button ("Undo");
        button.setSize (60, 24);

        if (c.active)
            button.getProperties().set (propertyKeys::active, true);

        const Canvas canvas (60, 24, magnification, black, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawButtonText (g, button, false, c.down);
        });

        const auto all = canvas.image.getBounds();
        EXPECT_GT (testSupport::countPixelsNear (canvas.image, all, c.lit, 6), 100);
        // Text in the right colour is not enough: no pixel may have the colour of the opposite
        // state either.
        EXPECT_EQ (testSupport::countPixelsNear (canvas.image, all, c.unlit, 6), 0);
    }

    // A text too long for the button is shortened, never spilled past its edges.
    CustomLookAndFeel lookAndFeel;
    juce::TextButton button ("A very long preset name that cannot fit");
    button.setSize (60, 24);
    // The canvas is 20 pixels wider than the button, so text running past the edge at 60 would
    // show up instead of being cut off by the image.
    const Canvas canvas (80, 24, magnification, black, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawButtonText (g, button, false, false);
    });
    // In image pixels this strip starts at 60 * 4 = 240 and is 80 wide, exactly the part right of
    // the button.
    EXPECT_EQ (testSupport::countDetailPixels (canvas.image, { (int) (60 * magnification), 0, (int) (20 * magnification),
                                                               (int) (24 * magnification) }), 0);
}

TEST (CustomLookAndFeel, ToggleDrawsAPillWithItsIndicator)
{
    struct Case
    {
        const char* name;
        bool on, highlighted;
        juce::Colour fill, outline, indicator, text;
    };

    // The fill of a lit toggle is translucent, so it is blended with the black canvas first; the
    // unlit one is opaque. The hover tint then goes over either of them.
    const auto onFill = over (black, paletteAccent.withAlpha (0.18f));
    const auto offFill = juce::Colour (0xFF10101F);
    const auto hover = paletteAccent.withAlpha (0.08f);

    const Case cases[] {
        { "off", false, false, offFill, paletteOutline, paletteInactive, paletteTextDim },
        { "on", true, false, onFill, paletteAccent.withAlpha (0.55f), paletteAccent, paletteAccent },
        { "off under the mouse", false, true, over (offFill, hover), paletteOutline, paletteInactive, paletteTextDim },
        { "on under the mouse", true, true, over (onFill, hover), paletteAccent.withAlpha (0.55f), paletteAccent, paletteAccent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CustomLookAndFeel lookAndFeel;
        juce::ToggleButton toggle;
        toggle.setSize (100, 24);
        toggle.setToggleState (c.on, juce::dontSendNotification);

        // Drawn before the toggle gets its text, so no letter can cover the sampled points.
        const Canvas pill (100, 24, magnification, black, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawToggleButton (g, toggle, c.highlighted, false);
        });

        // r = (2, 2, 96, 20); the indicator sits at (10, 12).
        EXPECT_TRUE (colourNear (pill.at (90.0f, 12.0f), c.fill));
        // The pill starts at y 2, so this point catches the part of the outline outside the fill,
        // blended with black.
        EXPECT_TRUE (colourNear (pill.at (50.0f, 1.8f), over (black, c.outline)));
        EXPECT_TRUE (colourNear (pill.at (10.0f, 12.0f), c.indicator));

        if (c.on)
        {
            // The halo of the lit indicator.
            EXPECT_TRUE (colourNear (pill.at (13.3f, 12.0f), over (c.fill, paletteAccent.withAlpha (0.25f))));
        }
        else
        {
            // The unlit dot is only 4 px wide.
            EXPECT_TRUE (colourNear (pill.at (12.6f, 12.0f), c.fill));
        }

        toggle.setButtonText ("Sync");
        const Canvas text (100, 24, magnification, black, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawToggleButton (g, toggle, c.highlighted, false);
        });
        // Starts at x 16, to the right of the indicator. A lit indicator has the same accent
        // colour as the text and would otherwise be counted with it.
        const juce::Rectangle<int> textArea { (int) (16 * magnification), 0, (int) (82 * magnification), (int) (24 * magnification) };
        EXPECT_GT (testSupport::countPixelsNear (text.image, textArea, c.text, 6), 40);
    }
}

TEST (CustomLookAndFeel, ComboBoxOutlineShowsFocusBeforeHover)
{
    juce::ComboBox box;
    box.addItem ("1024", 1);
    box.setWantsKeyboardFocus (false);  // a shown window would hand it the focus at once
    testSupport::ControlWindow window (box);
    // ComboBox lays out its label through its look and feel when it is resized, so the size is set
    // once the box belongs to the window.
    box.setSize (120, 24);
    ASSERT_TRUE (testSupport::showOnDesktop (window));

    // The text sits in a label child from x 8 to a clear gap before the chevron (which
    // starts at x 104.7 with its stroke), in the combo-box font.
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // The label ends at 8 + 92 = 100, which leaves 4.7 pixels before the chevron.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (8, 1, 92, 22));
    EXPECT_EQ (label->getFont(), window.lookAndFeel.getComboBoxFont (box));

    const auto draw = [&]
    {
        // Draws through the window's look and feel, while hover and focus are read from the real
        // box, so each call shows the state reached so far.
        return Canvas (120, 24, magnification, black, [&] (juce::Graphics& g)
        {
            window.lookAndFeel.drawComboBox (g, 120, 24, false, 100, 0, 20, 24, box);
        });
    };

    const auto checkOutline = [&] (const char* state, juce::Colour outline)
    {
        SCOPED_TRACE (state);
        const auto canvas = draw();
        EXPECT_TRUE (colourNear (canvas.at (50.0f, 12.0f), juce::Colour (0xFF10101F)));
        EXPECT_TRUE (colourNear (canvas.at (50.0f, 0.8f), outline));
        // The chevron's lowest point: the arrow zone (99, 1, 20, 22) reduced by 6.5 puts it at (109, 15).
        EXPECT_TRUE (colourNear (canvas.at (109.0f, 14.9f), paletteTextDim, 4));
        // Six pixels above the tip the plain fill shows between the arms, so the chevron is an
        // open stroke and not a filled triangle.
        EXPECT_TRUE (colourNear (canvas.at (109.0f, 9.0f), juce::Colour (0xFF10101F)));
    };

    ASSERT_TRUE (testSupport::movePointerAway());
    // Focus takes precedence over hover, so the idle and hover checks mean something only while
    // the box has no focus.
    ASSERT_FALSE (box.hasKeyboardFocus (true));
    checkOutline ("idle", paletteOutline);

    ASSERT_TRUE (testSupport::hoverOver (box));
    checkOutline ("under the mouse", paletteAccentDim);

    // Focus was refused up to here. It has to be allowed again before the box can receive it.
    box.setWantsKeyboardFocus (true);
    ASSERT_TRUE (testSupport::giveKeyboardFocus (box));
    checkOutline ("focused under the mouse", paletteAccent);

    ASSERT_TRUE (testSupport::movePointerAway());
    // The accent outline remains after the pointer has left, so it comes from the focus alone.
    checkOutline ("focused", paletteAccent);
}

TEST (CustomLookAndFeel, LabelDrawsOnlyItsTextInItsOwnColour)
{
    CustomLookAndFeel lookAndFeel;
    juce::Label label ({}, "FFT Size");
    label.setSize (80, 16);
    label.setFont (juce::Font (12.0f));
    // Red is set for background and outline so that drawing either of them would be noticed; the
    // count of red pixels below must be zero.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    label.setJustificationType (juce::Justification::centredLeft);
    // A label without a text colour of its own looks it up in its look and feel, which is how
    // paletteTextDim is found in the first drawing.
    label.setLookAndFeel (&lookAndFeel);

    const auto draw = [&]
    {
        return Canvas (80, 16, magnification, black, [&] (juce::Graphics& g) { lookAndFeel.drawLabel (g, label); });
    };

    const auto all = juce::Rectangle<int> (0, 0, (int) (80 * magnification), (int) (16 * magnification));
    const auto themed = draw();
    EXPECT_GT (testSupport::countPixelsNear (themed.image, all, paletteTextDim, 6), 40);
    EXPECT_EQ (testSupport::countPixelsNear (themed.image, all, juce::Colours::red, 60), 0);
    EXPECT_TRUE (colourNear (themed.at (79.0f, 8.0f), black));  // left-justified: the right end stays empty

    label.setColour (juce::Label::textColourId, paletteAccent);  // a colour set on the label wins
    const auto own = draw();
    EXPECT_GT (testSupport::countPixelsNear (own.image, all, paletteAccent, 6), 40);
    EXPECT_EQ (testSupport::countPixelsNear (own.image, all, paletteTextDim, 6), 0);
    // Detached before the end of the scope, since JUCE requires that no component still uses a
    // look and feel when it is destroyed.
    label.setLookAndFeel (nullptr);
}

TEST (CustomLookAndFeel, SliderValueBubbleShowsAboveInAThirteenPixelFont)
{
    CustomLookAndFeel lookAndFeel;
    juce::Slider slider;
    EXPECT_EQ (lookAndFeel.getSliderPopupPlacement (slider), (int) juce::BubbleComponent::above);
    EXPECT_FLOAT_EQ (lookAndFeel.getSliderPopupFont (slider).getHeight(), 13.0f);
}

TEST (CustomLookAndFeel, KnobDrawsBodyTrackValueArcPointerAndThumb)
{
    Knob knob;
    const auto& k = knob.geometry;
    const auto canvas = knob.draw (0.25f);
    const auto valueAngle = k.angleAt (0.25f);
    // The middle of the value arc, which runs from proportion 0 to 0.25, well away from the thumb
    // at its end.
    const auto alongValue = k.angleAt (0.125f);

    // The pointer begins at 0.35 of the arc radius, about 12 pixels out, so the centre shows the
    // bare body.
    EXPECT_TRUE (colourNear (canvas.at (k.cx, k.cy), k.bodyAt ({ k.cx, k.cy }), 3)) << "body";
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.angleAt (0.8f))), paletteOutline)) << "track";
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, alongValue)), paletteAccent)) << "value arc";
    // The radius is 34.47 + 2.6 = 37.07, about one pixel outside the arc's outer edge at 36, where
    // only the wider glow reaches.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 0.85f * k.track, alongValue)), over (black, paletteAccent.withAlpha (0.18f))))
        << "glow";
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 0.85f * k.track, k.angleAt (0.8f))), black)) << "no glow past the value";

    // The middle of the pointer, which runs from 0.35 * 34.47 = 12.06 to 34.47 - 3.06 - 3 = 28.41,
    // so about 20.2 pixels from the centre.
    const auto pointerPoint = k.at (0.5f * (0.35f * k.arc + k.arc - k.track - 3.0f), valueAngle);
    EXPECT_TRUE (colourNear (canvas.at (pointerPoint), over (k.bodyAt (pointerPoint), juce::Colours::white.withAlpha (0.85f)), 3))
        << "pointer";
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, valueAngle)), juce::Colours::white)) << "thumb";

    // Just beyond the body's edge, in the 2-pixel space before the track. At the bottom the rotary
    // range has its opening, so neither track nor glow can mix in.
    const auto outlinePoint = k.at (k.body + 0.2f, juce::MathConstants<float>::pi);  // the gap at the bottom
    EXPECT_TRUE (colourNear (canvas.at (outlinePoint), juce::Colour (0xFF30304A), 3)) << "body outline";

    // No overlay of the modulation properties without them.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.5f))), black));
    // This corner point is where the route marker appears once modAmount is set; the tests below
    // sample it again.
    EXPECT_TRUE (colourNear (canvas.at (72.0f, 8.0f), black));
}

TEST (CustomLookAndFeel, KnobAtItsMinimumShowsNoValueArcButKeepsPointerAndThumb)
{
    Knob knob;
    const auto& k = knob.geometry;

    // The second value is a tiny step above the minimum, for which the arc and its glow must still
    // be left out.
    for (const auto proportion : { 0.0f, 0.001f })
    {
        SCOPED_TRACE (proportion);
        const auto canvas = knob.draw (proportion);
        EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.angleAt (0.1f))), paletteOutline));
        EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 0.85f * k.track, k.angleAt (0.1f))), black));
        // Sampling at the start angle works for 0.001 too: the thumb has moved by only a small
        // fraction of a pixel.
        EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.start)), juce::Colours::white));
        const auto pointerPoint = k.at (20.0f, k.angleAt (proportion));
        EXPECT_TRUE (colourNear (canvas.at (pointerPoint), over (k.bodyAt (pointerPoint), juce::Colours::white.withAlpha (0.85f)), 3));
    }
}

TEST (CustomLookAndFeel, KnobAccentColourRecoloursOnlyTheAccentParts)
{
    const juce::Colour orange (0xFFFF8844);
    Knob knob;
    const auto& k = knob.geometry;
    // Stored as a 64-bit integer because an opaque ARGB value such as 0xFFFF8844 does not fit in a
    // signed 32-bit one.
    knob.slider.getProperties().set (propertyKeys::accentColour, (juce::int64) orange.getARGB());
    knob.slider.getProperties().set (propertyKeys::modPos, 0.75);
    knob.slider.getProperties().set (propertyKeys::modAmount, 0.25);
    knob.slider.getProperties().set (propertyKeys::dropHover, true);
    const auto canvas = knob.draw (0.25f);
    // The drop highlight is painted last, so every expected colour within its radius gets this
    // tint on top.
    const auto ring = orange.withAlpha (0.18f);

    // The drop highlight covers radius R + 2 (38 px) with a translucent fill and a 2 px ring.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.angleAt (0.125f))), over (orange, ring))) << "value arc";
    // The modulated range runs from the value at 0.25 to modPos at 0.75, and 0.5 is its middle.
    // The point lies past the value, so no value glow is mixed in.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 1.75f, k.angleAt (0.5f))),
                             over (over (black, orange.brighter (0.4f).withAlpha (0.5f)), ring))) << "modulated range";
    // The route arc spans 0.25 to 0.25 + 0.25 = 0.5. Its radius of 39.47 is outside the drop ring,
    // which ends at 39, so the tint is absent here.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.4f))), over (black, orange.withAlpha (0.9f))))
        << "route amount";
    EXPECT_TRUE (colourNear (canvas.at (k.cx, k.cy - k.radius - 2.0f), orange)) << "drop ring";
    // The marker lies 32 pixels right of and above the centre, about 45 away, and so is not
    // covered by the highlight.
    EXPECT_TRUE (colourNear (canvas.at (72.0f, 8.0f), orange)) << "route marker";

    // Body, track, pointer and thumb keep their own colours (under the drop highlight).
    EXPECT_TRUE (colourNear (canvas.at (k.cx, k.cy), over (k.bodyAt ({ k.cx, k.cy }), ring), 3));
    // Proportion 0.95 is beyond both the value and the modulated position, so the bare track
    // shows.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.angleAt (0.95f))), over (paletteOutline, ring)));
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc, k.angleAt (0.25f))), over (juce::Colours::white, ring)));
}

TEST (CustomLookAndFeel, KnobShowsModulatedPositionAsArcAndDot)
{
    Knob knob;
    const auto& k = knob.geometry;
    const auto dotColour = paletteAccent.brighter (0.5f).withAlpha (0.6f);
    const auto arcColour = paletteAccent.brighter (0.4f).withAlpha (0.5f);

    knob.slider.getProperties().set (propertyKeys::modPos, 0.75);
    auto canvas = knob.draw (0.25f);
    // The same radius as the value glow, but beyond the value, so the arc is blended with black
    // only.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 2.6f, k.angleAt (0.5f))), over (black, arcColour)));
    // The dot's radius is 34.47 - 5 = 29.47, inside the body's 30.94, so it is blended with the
    // body's gradient and not with black.
    const auto dot = k.at (k.arc - 5.0f, k.angleAt (0.75f));
    EXPECT_TRUE (colourNear (canvas.at (dot), over (k.bodyAt (dot), dotColour), 3));

    // Within 0.01 rad of the value: no arc, but the dot stays.
    const auto nearValue = 0.25 + 0.005 / (k.end - k.start);
    // The offset corresponds to 0.005 rad, half the limit below which the arc is left out.
    knob.slider.getProperties().set (propertyKeys::modPos, nearValue);
    canvas = knob.draw (0.25f);
    const auto nearAngle = k.angleAt ((float) nearValue);
    const auto beside = k.at (k.arc + 2.6f, nearAngle + 0.03f);
    // Rules out the one colour that a modulated arc lying over the value glow would give just
    // beyond this position.
    EXPECT_FALSE (colourNear (canvas.at (beside), over (over (black, paletteAccent.withAlpha (0.18f)), arcColour), 6));
    const auto nearDot = k.at (k.arc - 5.0f, nearAngle);
    EXPECT_TRUE (colourNear (canvas.at (nearDot), over (k.bodyAt (nearDot), dotColour), 3));
}

TEST (CustomLookAndFeel, KnobRouteAmountArcClampsButMarkerStays)
{
    Knob knob;
    const auto& k = knob.geometry;
    const auto arcColour = over (black, paletteAccent.withAlpha (0.9f));

    knob.slider.getProperties().set (propertyKeys::modAmount, -0.25);
    auto canvas = knob.draw (0.5f);
    // From the value at 0.5 an amount of -0.25 reaches back to 0.25, so the arc's middle is at
    // 0.375. The mirrored point at 0.625 must stay black.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.375f))), arcColour)) << "negative amount";
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.625f))), black));
    EXPECT_TRUE (colourNear (canvas.at (72.0f, 8.0f), paletteAccent)) << "marker";

    // At the maximum a positive amount clamps to the value angle: no arc, the marker stays.
    knob.slider.getProperties().set (propertyKeys::modAmount, 0.5);
    canvas = knob.draw (1.0f);
    // The target 1.0 + 0.5 is limited to 1.0, which equals the value, so the arc has no length.
    // The marker depends on the property being set and not on a visible arc.
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.9f))), black));
    EXPECT_TRUE (colourNear (canvas.at (72.0f, 8.0f), paletteAccent));

    // Removing the property removes arc and marker at the next paint.
    knob.slider.getProperties().remove (propertyKeys::modAmount);
    canvas = knob.draw (0.5f);
    EXPECT_TRUE (colourNear (canvas.at (k.at (k.arc + 5.0f, k.angleAt (0.375f))), black));
    EXPECT_TRUE (colourNear (canvas.at (72.0f, 8.0f), black));
}

TEST (CustomLookAndFeel, KnobHoverLightsOutlineAndGlowOnlyWhenEnabled)
{
    Knob knob;
    const auto& k = knob.geometry;
    testSupport::ControlWindow window (knob.slider);
    ASSERT_TRUE (testSupport::showOnDesktop (window));
    testSupport::movePointerAway();

    const auto outlinePoint = k.at (k.body + 0.2f, juce::MathConstants<float>::pi);
    const auto glowPoint = k.at (k.arc + 0.85f * k.track, k.angleAt (0.125f));
    const auto arcPoint = k.at (k.arc, k.angleAt (0.125f));

    ASSERT_TRUE (testSupport::hoverOver (knob.slider));
    // Confirms that the slider itself reports the hover, so that a missing highlight below can be
    // blamed on the drawing.
    ASSERT_TRUE (knob.slider.isMouseOverOrDragging());
    auto canvas = knob.draw (0.25f);
    EXPECT_TRUE (colourNear (canvas.at (outlinePoint), over (black, paletteAccent.withAlpha (0.35f)), 3)) << "hover outline";
    EXPECT_TRUE (colourNear (canvas.at (glowPoint), over (black, paletteAccent.withAlpha (0.30f)))) << "hover glow";
    EXPECT_TRUE (colourNear (canvas.at (arcPoint), paletteAccent.brighter (0.15f))) << "brightened arc";

    // The pointer stays where it is, so the plain colours below come from disabling the slider and
    // not from leaving it.
    knob.slider.setEnabled (false);
    canvas = knob.draw (0.25f);
    EXPECT_TRUE (colourNear (canvas.at (outlinePoint), juce::Colour (0xFF30304A), 3));
    EXPECT_TRUE (colourNear (canvas.at (glowPoint), over (black, paletteAccent.withAlpha (0.18f))));
    EXPECT_TRUE (colourNear (canvas.at (arcPoint), paletteAccent));

    testSupport::movePointerAway();
}

TEST (CustomLookAndFeel, ComboTextsKeepClearOfTheArrowAtEveryZoom)
{
    testSupport::EditorFixture f;
    constexpr float clearGapPixels = 2.0f;   // logical pixels between the text's ink and the chevron's
    constexpr int inkTolerance = 24;

    // Every combo box of every page, each with every one of its items.
    std::vector<juce::ComboBox*> boxes;

    // A std::function, because the lambda has to call itself by name to walk down through nested
    // components.
    const std::function<void (juce::Component&)> collectShown = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Hidden children are skipped with everything inside them; a control on another page
            // is picked up when that page is selected.
            if (! child->isVisible())
                continue;

            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // A box that is visible on several pages is found again on each of them, but needs
                // checking only once.
                if (std::find (boxes.begin(), boxes.end(), box) == boxes.end())
                    boxes.push_back (box);
            }
            else
            {
                collectShown (*child);
            }
        }
    };

    for (int page = 0; page < OrvaneEditor::numPages; ++page)
    {
        f.editor.selectPage (page);
        collectShown (f.editor);
    }

    // Snapshots taken during an animation could show a control in a passing state, so the
    // measuring waits until the editor has settled.
    ASSERT_TRUE (testSupport::waitForAnimations());
    // Without a lower limit the loops below would pass with nothing to check if the search found
    // no boxes.
    ASSERT_GE (boxes.size(), (size_t) 20);

    for (auto* box : boxes)
    {
        const auto selected = box->getSelectedId();

        for (const auto scale : { 1.0f, 1.5f })
        {
            const auto draw = [&] { return box->createComponentSnapshot (box->getLocalBounds(), true, scale); };
            // Leaves out three logical pixels on each side, so the outline is not taken for the
            // chevron.
            const auto inset = juce::roundToInt (3.0f * scale);

            // The chevron alone: the leftmost ink inside the box's outline.
            box->setText ({}, juce::dontSendNotification);
            const auto blank = draw();
            const auto fill = blank.getPixelAt (blank.getWidth() / 3, blank.getHeight() / 2);
            // Starts at the image width, meaning not found, and the assertion after the loops
            // stops the test if it is still there.
            auto chevronLeft = blank.getWidth();

            for (int y = inset; y < blank.getHeight() - inset; ++y)
                for (int x = inset; x < blank.getWidth() - inset; ++x)
                    if (testSupport::colourDistance (blank.getPixelAt (x, y), fill) > inkTolerance)
                        chevronLeft = juce::jmin (chevronLeft, x);

            ASSERT_LT (chevronLeft, blank.getWidth());

            for (int item = 0; item < box->getNumItems(); ++item)
            {
                box->setSelectedItemIndex (item, juce::dontSendNotification);
                const auto text = box->getText();
                const auto image = draw();
                auto textRight = -1;

                // Whatever differs from the blank picture is text. Outline and chevron are the
                // same in both and cancel out, so no inset is needed here.
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        if (testSupport::colourDistance (image.getPixelAt (x, y), blank.getPixelAt (x, y)) > inkTolerance)
                            textRight = juce::jmax (textRight, x);

                SCOPED_TRACE ("\"" + text + "\" at " + juce::String (scale));
                ASSERT_GE (textRight, 0) << "no text drawn";
                // Counts the empty columns between both marks. With text ending at 150 and the
                // chevron starting at 157 there are 6, which at scale 1.5 is 4 logical pixels.
                EXPECT_GE ((float) (chevronLeft - textRight - 1) / scale, clearGapPixels)
                    << "text ends at " << textRight << ", chevron starts at " << chevronLeft;
            }
        }

        // Puts the original choice back without notifying listeners, as with the changes made
        // during the measurement.
        box->setSelectedId (selected, juce::dontSendNotification);
    }
}

TEST (CustomLookAndFeel, MatrixAmountsAndPresetListScrollBarDrawInThePalette)
{
    testSupport::EditorFixture f;
    constexpr float scale = 4.0f;

    // A matrix amount at 0 (the middle of -1..1): the value in the dimmed accent up to an
    // accent thumb, the rest of the rail in the knob track's colour.
    f.editor.selectPage (OrvaneEditor::numPages - 1);
    ASSERT_TRUE (testSupport::waitForAnimations());
    auto& amount = f.editor.modMatrixRows[0].amount;
    ASSERT_TRUE (amount.isVisible());

    const auto image = amount.createComponentSnapshot (amount.getLocalBounds(), true, scale);
    const auto left = amount.getPositionOfValue (amount.getMinimum());
    const auto thumb = amount.getPositionOfValue (amount.getValue());
    const auto right = amount.getPositionOfValue (amount.getMaximum());
    const auto y = (float) amount.getHeight() / 2.0f;
    // Takes a position in the slider's own coordinates and scales it to the enlarged snapshot,
    // always at half the slider's height.
    const auto at = [&] (double x) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };

    EXPECT_TRUE (colourNear (at (thumb), paletteAccent, 3)) << "thumb";
    // Halfway between an end of the rail and the thumb. On a rail from 0 to 100 with the thumb at
    // 50, the samples would be at 25 and here-after 75, both clear of the thumb.
    EXPECT_TRUE (colourNear (at ((left + thumb) / 2.0), paletteAccentDim, 3)) << "value";
    EXPECT_TRUE (colourNear (at ((thumb + right) / 2.0), paletteOutline, 3)) << "rail";

    // The preset list's scroll bar (44 presets do not fit) has a thumb in the dimmed accent.
    f.editor.presetButton.triggerClick();
    auto& bar = f.editor.presetBrowser.presetList.getVerticalScrollBar();
    // The click is only posted, so messages must be processed until the browser has opened and its
    // list shows the bar.
    ASSERT_TRUE (testSupport::pumpUntil ([&] { return bar.isVisible(); }));
    const auto barImage = bar.createComponentSnapshot (bar.getLocalBounds(), true, scale);
    // Takes the most frequent colour in the bar, so the test need not know where the thumb is or
    // how long it is.
    EXPECT_TRUE (colourNear (testSupport::mostCommonColour (barImage, barImage.getBounds(), 0x60), paletteAccentDim, 3));
}
