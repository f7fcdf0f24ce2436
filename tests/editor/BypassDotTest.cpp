/*
 * Renders a BypassDot offscreen at four times its size and compares sampled pixels with colours
 * blended from the palette. The Dot helper sets up a button and paints it onto a Canvas, and
 * inkBounds turns the painted pixels back into a logical rectangle for the layout checks. Hovering
 * is read from a real desktop window, and clicks go through the message queue, so those tests must
 * move the pointer or deliver messages before they look at the result.
 */
#include "EditorTestSupport.h"

#include "editor/BypassDot.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/ThemePalette.h"

using testSupport::colourNear;
using testSupport::over;

namespace
{
const juce::Colour background { 0xFF10101F };
const juce::Colour dotColour { 0xFFFF8844 };
constexpr float magnification = 4.0f;

/** A dot of the given size, name and state, in a fixed colour. */
struct Dot
{
    Dot (int width, const juce::String& name, bool on)
    {
        dot.setSize (width, 18);
        dot.setButtonText (name);
        dot.setToggleState (on, juce::dontSendNotification);
        dot.colour = dotColour;
    }

    // Calls paint directly, so the picture shows the button's state at the moment of the call,
    // including whether the pointer is over it. Drawing again after a change needs no repaint.
    testSupport::Canvas draw()
    {
        return { dot.getWidth(), dot.getHeight(), magnification, background, [this] (juce::Graphics& g) { dot.paint (g); } };
    }

    BypassDot dot;
};

/** The logical extent of everything drawn on the canvas that differs clearly from the background. */
juce::Rectangle<float> inkBounds (const testSupport::Canvas& canvas, juce::Rectangle<float> logicalArea)
{
    // The area is scaled to image pixels and clipped to the image, so the loops stay inside the
    // bitmap even if the caller's area reaches past it.
    const auto area = (logicalArea * magnification).toNearestInt().getIntersection (canvas.image.getBounds());
    juce::Rectangle<int> ink;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (testSupport::colourDistance (canvas.image.getPixelAt (x, y), background) > 25)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    // Image pixels become logical ones again, in steps of a quarter pixel. If nothing stood out,
    // the rectangle is still empty.
    return ink.toFloat() / magnification;
}
} // namespace

TEST (BypassDot, DrawsALitDotAndNameWhenOnAndADimOneWhenOff)
{
    struct Case
    {
        const char* name;
        bool on;
        juce::Colour centre;   // at the dot's centre
        juce::Colour ring;     // 4.2 pixels from it: the halo of a lit dot
        juce::Colour text;     // the name's colour
    };

    const Case cases[] {
        { "on", true, dotColour, over (background, dotColour.withAlpha (0.3f)), dotColour },
        { "off", false, over (background, paletteInactive.withAlpha (0.5f)), background, paletteTextDim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Without a name the dot sits at x 10.
        Dot bare (40, {}, c.on);
        auto canvas = bare.draw();
        EXPECT_TRUE (colourNear (canvas.at (10.0f, 9.0f), c.centre, 3));
        // Sampled on both sides of the centre. When off, the expected colour is the plain
        // background, which also proves that an unlit dot has no halo.
        EXPECT_TRUE (colourNear (canvas.at (10.0f + 4.2f, 9.0f), c.ring, 3));
        EXPECT_TRUE (colourNear (canvas.at (10.0f - 4.2f, 9.0f), c.ring, 3));
        EXPECT_TRUE (inkBounds (canvas, { 20.0f, 0.0f, 20.0f, 18.0f }).isEmpty());

        // With a name, dot and name are centred together, the name in the state's colour.
        Dot named (200, "Stereo", c.on);
        canvas = named.draw();
        const auto ink = inkBounds (canvas, { 0.0f, 0.0f, 200.0f, 18.0f });
        // If the ink ran from 60 to 140, the left margin would be 60 and the right one 200 - 140 =
        // 60.
        EXPECT_NEAR (ink.getX(), 200.0f - ink.getRight(), 3.0f) << "left and right margins";

        // Skipping the first 12 pixels of ink leaves the dot out, so its colour cannot be counted
        // as lettering.
        const auto nameArea = juce::Rectangle<float> (ink.getX() + 12.0f, 0.0f, ink.getWidth() - 12.0f, 18.0f) * magnification;
        EXPECT_GE (testSupport::countPixelsNear (canvas.image, nameArea.toNearestInt(), c.text, 24), 40);
        EXPECT_EQ (testSupport::countPixelsNear (canvas.image, nameArea.toNearestInt(), c.on ? paletteTextDim : dotColour, 24), 0);
    }
}

TEST (BypassDot, ALongNameShrinksButNeverBelowTenPixels)
{
    const juce::String name ("Spectral Compress");
    const auto nameHeight = [&] (int width)
    {
        Dot d (width, name, true);
        const auto canvas = d.draw();
        return inkBounds (canvas, { 16.0f, 0.0f, (float) width - 16.0f, 18.0f }).getHeight();
    };

    const auto roomy = nameHeight (300);   // 13 pixels
    const auto tight = nameHeight (100);   // about 10.5 pixels
    const auto cramped = nameHeight (40);  // 10 pixels, cut with an ellipsis

    // About 10.5 of 13 pixels is a ratio of 0.81, between the two limits. The cramped name must
    // stay near 10 / 13 = 0.77 of the roomy height.
    EXPECT_LT (tight, roomy * 0.9f);
    EXPECT_GT (tight, roomy * 0.7f);
    EXPECT_NEAR (cramped, roomy * 10.0f / 13.0f, 1.0f);
}

TEST (BypassDot, HoveringShowsAFaintFillInItsColour)
{
    Dot d (200, "Stereo", false);
    testSupport::ControlWindow window (d.dot, background);
    ASSERT_TRUE (testSupport::showOnDesktop (window));
    // The pointer may already rest where the window opens, so it is moved off before the unhovered
    // colour is sampled.
    ASSERT_TRUE (testSupport::movePointerAway());

    const juce::Point<float> emptyCorner { 190.0f, 9.0f };   // inside the fill, clear of dot and name
    EXPECT_TRUE (colourNear (d.draw().at (emptyCorner), background));

    ASSERT_TRUE (testSupport::hoverOver (d.dot));
    EXPECT_TRUE (colourNear (d.draw().at (emptyCorner), over (background, dotColour.withAlpha (0.1f))));

    ASSERT_TRUE (testSupport::movePointerAway());
    EXPECT_TRUE (colourNear (d.draw().at (emptyCorner), background));
}

TEST (BypassDot, AClickFlipsItAndItPointsWithAHand)
{
    Dot d (120, "Spectral Delay", false);
    EXPECT_EQ (d.dot.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    d.dot.triggerClick();
    // triggerClick only posts a message; the toggle state changes when that message is delivered.
    testSupport::deliverPostedMessages();
    EXPECT_TRUE (d.dot.getToggleState());

    d.dot.triggerClick();
    testSupport::deliverPostedMessages();
    EXPECT_FALSE (d.dot.getToggleState());
}
