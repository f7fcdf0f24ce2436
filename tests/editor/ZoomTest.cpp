/*
 * Drives the editor's zoom through its menu, its corner grip, direct calls, a saved value and the
 * host's scale factor, and checks that the results agree. The zoom is held in the editor's uiScale
 * and the processor's editorScale, while the canvas stays 1150 by 720 and a transform scales it; a
 * host scale multiplies only the transform. A new editor starts at 1.0 and applies the saved zoom
 * through the message loop, so messages must be pumped before a test relies on it. The last test
 * opens and closes the about box.
 */
#include "EditorTestSupport.h"

#include "processor/OrvaneProcessor.h"

#include <cmath>

using testSupport::EditorFixture;

namespace
{
/** The zoom the display's user area allows for the canvas with a 24-pixel margin. */
float displayLimit()
{
    // On a 1920 by 1200 area the height decides: 1176 / 720 = 1.633, against 1896 / 1150 = 1.649
    // for the width.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    return juce::jmin ((float) (area.getWidth() - 24) / 1150.0f, (float) (area.getHeight() - 24) / 720.0f);
}

struct ZoomFixture
{
    // The members are built before this body runs, so the editor already has its window. Without
    // the pump, a late restore could overwrite a zoom that a test has set.
    ZoomFixture() { testSupport::deliverPostedMessages(); }   // lets the saved zoom's restore arrive

    EditorFixture f;
    testSupport::HostWindow window { f.editor, { 0, 0 } };
};

// Takes the first item that has a submenu, so the zoom menu must come before other submenus. It
// writes the item's text to title and returns a copy, which outlives the local menu. If there is
// no submenu, title stays unchanged and the returned menu is empty.
juce::PopupMenu zoomSubmenu (OrvaneEditor& editor, juce::String& title)
{
    auto menu = editor.createSettingsMenu();
    juce::PopupMenu::MenuItemIterator items (menu);

    while (items.next())
    {
        if (items.getItem().subMenu != nullptr)
        {
            title = items.getItem().text;
            return *items.getItem().subMenu;
        }
    }

    return {};
}

// Reads the horizontal factor, which is the whole scale as long as the transform has no rotation
// and scales both axes alike.
float transformScale (const juce::Component& component)
{
    return component.getTransform().mat00;
}
} // namespace

TEST (Zoom, VirtualScreenHoldsTheLargestMenuChoice)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (area.getWidth(), 1920);
    EXPECT_EQ (area.getHeight(), 1200);
    EXPECT_GT (displayLimit(), 1.5f);
}

TEST (Zoom, EveryMenuChoiceSetsTheZoomTheSavedScaleAndTheWindowSize)
{
    ZoomFixture z;
    ASSERT_TRUE (z.window.isReady());

    struct Case
    {
        const char* text;
        float factor;
        int width, height;
    };

    // Sizes are 1150 by 720 times the factor: 0.85 gives 977.5 by 612. The checks allow one pixel
    // for such halves.
    const Case cases[] {
        { "70%", 0.7f, 805, 504 }, { "85%", 0.85f, 978, 612 }, { "100%", 1.0f, 1150, 720 },
        { "125%", 1.25f, 1438, 900 }, { "150%", 1.5f, 1725, 1080 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String title;
        auto zoom = zoomSubmenu (z.f.editor, title);
        juce::PopupMenu::MenuItemIterator items (zoom);
        auto found = false;

        while (items.next())
        {
            if (items.getItem().text == c.text)
            {
                found = true;
                items.getItem().action();
            }
        }

        ASSERT_TRUE (found);
        EXPECT_FLOAT_EQ (z.f.editor.uiScale, c.factor);
        EXPECT_FLOAT_EQ (z.f.processor.editorScale.load(), c.factor);
        EXPECT_EQ (z.f.editor.getWidth(), 1150);
        EXPECT_NEAR (z.window.getWidth(), c.width, 1);
        EXPECT_NEAR (z.window.getHeight(), c.height, 1);
        EXPECT_NEAR (z.window.getScreenBounds().getWidth(), c.width, 1);

        // The choice in use is ticked; the title names it.
        auto zoomNow = zoomSubmenu (z.f.editor, title);
        EXPECT_EQ (title, "Zoom (" + juce::String (juce::roundToInt (c.factor * 100.0f)) + "%)");
        // The menu is built anew for this, because the copy read before the choice keeps its old
        // ticks.
        juce::PopupMenu::MenuItemIterator ticks (zoomNow);

        while (ticks.next())
            EXPECT_EQ (ticks.getItem().isTicked, ticks.getItem().text == c.text) << ticks.getItem().text;
    }
}

TEST (Zoom, TicksWithinFiveHundredthsAndTitlesRoundToWholePercent)
{
    EditorFixture f;

    struct Case
    {
        float scale;
        const char* title;
        const char* ticked;
    };

    // 0.87 is 0.02 from 0.85 and 1.235 is 0.015 from 1.25, both within 0.05; 0.93 is about 0.07
    // from its nearest choice. 1.235 is 123.5 percent, which the title rounds to 124.
    const Case cases[] { { 0.87f, "Zoom (87%)", "85%" }, { 0.93f, "Zoom (93%)", "" }, { 1.235f, "Zoom (124%)", "125%" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Set directly, past setUiScale, so that the zoom limits play no part.
        f.editor.uiScale = c.scale;
        juce::String title;
        auto zoom = zoomSubmenu (f.editor, title);
        EXPECT_EQ (title, c.title);

        juce::String ticked;
        juce::PopupMenu::MenuItemIterator items (zoom);

        while (items.next())
            if (items.getItem().isTicked)
                ticked << items.getItem().text;

        // A second ticked item would be appended to the text and fail this check too.
        EXPECT_EQ (ticked, c.ticked);
    }
}

TEST (Zoom, WantedFactorsAreLimitedToTheRangeAndTheDisplay)
{
    ZoomFixture z;
    const auto limit = displayLimit();

    struct Case
    {
        float wanted, expected;
    };

    // On the 1920 by 1200 screen 1.6 lies just under the limit of 1.633 and passes unchanged.
    // Factors below 0.7, even negative ones, become 0.7.
    const Case cases[] { { 3.0f, limit }, { 2.0f, limit }, { 1.6f, 1.6f }, { 0.5f, 0.7f }, { -4.0f, 0.7f }, { 0.7f, 0.7f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wanted);
        z.f.editor.setUiScale (c.wanted);
        EXPECT_NEAR (z.f.editor.uiScale, c.expected, 1.0e-5f);
        EXPECT_NEAR (transformScale (z.f.editor), c.expected, 1.0e-5f);
        EXPECT_NEAR (z.f.processor.editorScale.load(), c.expected, 1.0e-5f);
    }
}

TEST (Zoom, TheCornerGripZoomsByHorizontalDrag)
{
    ZoomFixture z;
    ASSERT_TRUE (z.window.isReady());
    auto& grip = z.f.editor.resizeHandle;
    EXPECT_EQ (grip.getBounds(), juce::Rectangle<int> (1134, 704, 16, 16));
    EXPECT_EQ (grip.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor));

    struct Case
    {
        const char* name;
        int dx, dy;
        float expected;
    };

    // Each case starts at the zoom the previous one left, so their order matters. The change is dx
    // / 1150: 115 adds 0.1 and -230 takes off 0.2. From 0.9, -900 would give 0.117, so the lower
    // limit applies.
    const Case cases[] {
        { "115 pixels right from 1.0", 115, 0, 1.1f },
        { "then 230 left from 1.1", -230, 0, 0.9f },
        { "vertical motion does nothing", 0, 200, 0.9f },
        { "far left stops at 0.7", -900, 0, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Read again for each case, since the grip moves on the screen with the zoom.
        const auto start = grip.getScreenBounds().getCentre();
        const std::vector<juce::Point<int>> path { start + juce::Point<int> (c.dx / 2, c.dy / 2), start + juce::Point<int> (c.dx, c.dy) };
        ASSERT_TRUE (testSupport::dragThroughPeer (grip, start, path));
        EXPECT_NEAR (z.f.editor.uiScale, c.expected, 1.0e-4f);
        EXPECT_NEAR (z.f.processor.editorScale.load(), c.expected, 1.0e-4f);
    }
}

TEST (Zoom, ANewEditorRestoresTheSavedZoomWithinTheDisplay)
{
    struct Case
    {
        const char* name;
        float saved;
        float expected;   // negative: the display's limit
    };

    const Case cases[] {
        { "150 %", 1.5f, 1.5f },
        { "saved on a larger screen", 2.0f, -1.0f },
        { "out of range, too large", 7.0f, -1.0f },
        { "out of range, too small", 0.5f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testSupport::ProcessorFixture audio;
        audio.processor->editorScale.store (c.saved);
        std::unique_ptr<juce::AudioProcessorEditor> owned (audio.processor->createEditorIfNeeded());
        auto& editor = dynamic_cast<OrvaneEditor&> (*owned);

        // Laid out at 1.0 first; the saved zoom arrives with the message loop.
        EXPECT_FLOAT_EQ (editor.uiScale, 1.0f);
        EXPECT_TRUE (editor.getTransform().isIdentity());
        testSupport::deliverPostedMessages();

        const auto expected = c.expected < 0.0f ? displayLimit() : c.expected;
        EXPECT_NEAR (editor.uiScale, expected, 1.0e-5f);
        EXPECT_NEAR (transformScale (editor), expected, 1.0e-5f);
        // The limited zoom is written back as well: a saved 2.0 becomes the display's limit in the
        // processor.
        EXPECT_NEAR (audio.processor->editorScale.load(), expected, 1.0e-5f);
        testSupport::closeEditor (*audio.processor, owned);
    }

    // An editor closed before its restore arrives leaves it to nothing.
    testSupport::ProcessorFixture audio;
    audio.processor->editorScale.store (1.5f);
    std::unique_ptr<juce::AudioProcessorEditor> owned (audio.processor->createEditorIfNeeded());
    testSupport::closeEditor (*audio.processor, owned);
    // The messages are pumped only after the close, so a pending restore has to cope with an
    // editor that is gone. The saved 1.5 then stays for the next editor.
    testSupport::deliverPostedMessages();
    EXPECT_FLOAT_EQ (audio.processor->editorScale.load(), 1.5f);
}

TEST (Zoom, HostScaleAndZoomCompose)
{
    ZoomFixture z;
    auto& editor = z.f.editor;

    editor.setUiScale (1.25f);
    editor.setScaleFactor (2.0f);
    // The product, 1.25 * 2, is above the display's limit: a change of host scale alone does not
    // limit the zoom again.
    EXPECT_FLOAT_EQ (transformScale (editor), 2.5f);
    EXPECT_FLOAT_EQ (editor.uiScale, 1.25f);
    EXPECT_FLOAT_EQ (z.f.processor.editorScale.load(), 1.25f);

    // A zoom chosen at host scale 2 is limited so that the product fits the display.
    editor.setUiScale (1.25f);
    // Asking for the factor already in use must still apply the limit: 1.633 / 2 = 0.817, which is
    // above the minimum of 0.7.
    EXPECT_NEAR (editor.uiScale * 2.0f, displayLimit(), 1.0e-5f);
    EXPECT_NEAR (transformScale (editor), displayLimit(), 1.0e-5f);
    EXPECT_NEAR (z.window.getWidth(), 1150.0f * displayLimit(), 1.0f);

    // The host going back to 1 keeps the zoom.
    editor.setScaleFactor (1.0f);
    EXPECT_NEAR (transformScale (editor), displayLimit() / 2.0f, 1.0e-5f);
}

TEST (Zoom, TheAboutBoxOpensFromTheMenuAndClosesWithOK)
{
    EditorFixture f;
    testSupport::HostWindow window (f.editor);
    const auto windowsBefore = testSupport::countTopLevelWindows();

    auto menu = f.editor.createSettingsMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    std::function<void()> about;

    while (items.next())
        if (items.getItem().text == "About Brindle")
            about = items.getItem().action;

    ASSERT_TRUE (about != nullptr);
    about();
    testSupport::pumpUntil ([&] { return testSupport::countTopLevelWindows() == windowsBefore + 1; });

    ASSERT_EQ (testSupport::countTopLevelWindows(), windowsBefore + 1);
    // The index counts from zero, so the former count is the place of the added window. The cast
    // gives null if that window is of another type.
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (windowsBefore));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Brindle");
    EXPECT_EQ (OrvaneEditor::aboutText(), "Brindle v1.0.0\n\nSpectral audio processor\n18 effects, modulation, presets\n\nby Nimbrook");
    EXPECT_TRUE (box->isCurrentlyModal());
    ASSERT_EQ (box->getNumButtons(), 1);

    juce::Button* ok = nullptr;

    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            ok = button;

    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getButtonText(), "OK");

    // Every line of the message is drawn inside the box.
    const auto image = box->createComponentSnapshot (box->getLocalBounds());
    // The strip with the button is cut off, so that its pixels cannot make up for missing text.
    EXPECT_GE (testSupport::countDetailPixels (image, image.getBounds().withTrimmedBottom (ok->getHeight() + 12)), 300);

    // triggerClick takes effect through the message loop, so messages are pumped until the window
    // is gone and the editor counts no open dialog. From here on only the counts are read, because
    // box and ok may no longer exist.
    ok->triggerClick();
    testSupport::pumpUntil ([&] { return testSupport::countTopLevelWindows() == windowsBefore && f.editor.dialogs.getNumOpen() == 0; });
    EXPECT_EQ (testSupport::countTopLevelWindows(), windowsBefore);
    EXPECT_EQ (f.editor.dialogs.getNumOpen(), 0);
}
