#include "EditorTestSupport.h"

#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"

using testSupport::EditorFixture;

namespace
{
/** The editor in a host window with its help overlay opened by the "?" button. */
struct OpenHelp
{
    OpenHelp()
    {
        if (window.isReady())
            testSupport::clickThroughPeer (f.editor.helpButton, f.editor.helpButton.getLocalBounds().getCentre());
    }

    EditorFixture f;
    testSupport::HostWindow window { f.editor };
};
} // namespace

TEST (HelpOverlay, OpensFromTheHelpButtonAboveEverythingWithTheKeyboardFocus)
{
    OpenHelp h;
    ASSERT_TRUE (h.window.isReady());
    auto& overlay = h.f.editor.helpOverlay;

    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), h.f.editor.getLocalBounds());
    EXPECT_EQ (h.f.editor.getChildComponent (h.f.editor.getNumChildComponents() - 1), &overlay);
    EXPECT_TRUE (overlay.hasKeyboardFocus (false));
    EXPECT_TRUE (overlay.isAlwaysOnTop());
}

TEST (HelpOverlay, ShowsEveryCalloutAndBothFooterLines)
{
    OpenHelp h;
    ASSERT_TRUE (h.f.editor.helpOverlay.isVisible());
    const auto image = h.f.snapshot();

    for (const auto& callout : helpCallouts)
    {
        SCOPED_TRACE (callout.text);
        const auto box = callout.box.toNearestInt();

        // Text inside the box, in the text colour; the box's outline in the accent.
        EXPECT_GE (testSupport::countDetailPixels (image, box.reduced (8, 3), 40), 60);
        EXPECT_GT (testSupport::countPixelsNear (image, box.reduced (8, 3), paletteText, 50), 10);
        EXPECT_GT (testSupport::colourDistance (image.getPixelAt (box.getCentreX(), box.getY()), juce::Colours::black), 60);
    }

    // The lines meet the nearest edge of their boxes: callout 4 from the left at y 308,
    // callout 3 from below at x 575, callouts 1 and 2 from above at y 74.
    const juce::Point<int> onLines[] { { 435, 308 }, { 575, 222 }, { 450, 52 }, { 770, 52 } };

    for (const auto point : onLines)
        EXPECT_GT (image.getPixelAt (point.x, point.y).getBlue(), 80) << point.toString();

    EXPECT_GE (testSupport::countDetailPixels (image, { 300, 682, 550, 16 }, 30), 80);   // "Click anywhere or press Esc to close"
    EXPECT_GE (testSupport::countDetailPixels (image, { 150, 700, 850, 18 }, 30), 200);  // the keyboard hints

    // Everything else is darkened.
    EXPECT_LT (image.getPixelAt (1100, 500).getBrightness(), 0.1f);
}

TEST (HelpOverlay, ClosesOnEscapeAClickOrTheHelpButton)
{
    struct Case
    {
        const char* name;
        std::function<void (OrvaneEditor&)> close;
    };

    const Case cases[] {
        { "Escape", [] (OrvaneEditor& e) { testSupport::pressKeyThroughPeer (e, juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "a click on a callout", [] (OrvaneEditor& e) { testSupport::clickThroughPeer (e, { 500, 170 }); } },
        { "a click on RND under it", [] (OrvaneEditor& e) { testSupport::clickThroughPeer (e, e.randomizeButton.getBounds().getCentre()); } },
        { "a click on the help button under it", [] (OrvaneEditor& e) { testSupport::clickThroughPeer (e, e.helpButton.getBounds().getCentre()); } },
        { "the help button pressed again", [] (OrvaneEditor& e) { e.helpButton.triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenHelp h;
        ASSERT_TRUE (h.f.editor.helpOverlay.isVisible());
        const auto before = h.f.processor.apvts.copyState();

        c.close (h.f.editor);
        testSupport::deliverPostedMessages();

        EXPECT_FALSE (h.f.editor.helpOverlay.isVisible());

        // The press ends with the overlay: nothing underneath reacts.
        EXPECT_TRUE (h.f.processor.apvts.copyState().isEquivalentTo (before));
    }
}
