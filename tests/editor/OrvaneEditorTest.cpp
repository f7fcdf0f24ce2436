/*
 * Exercises the editor as a whole: its opening state and header, painting, section layout, A/B
 * slots, undo history, presets, tooltips and menus, and its lifetime while audio runs or a host
 * sends bad values. Most tests open an editor through a fixture, act through a button, key or
 * parameter, and pump the message loop before they look. Undo depends on the parameter tree, which
 * lags behind the parameters, so those tests first wait for the tree to catch up. Tests that use
 * real windows or menus count the desktop's windows, or take the editor off the desktop again, to
 * leave nothing behind for the next test.
 */
#include "EditorTestSupport.h"

#include "editor/EffectSection.h"
#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <functional>
#include <memory>
#include <malloc.h>
#include <thread>

using testSupport::EditorFixture;
using testSupport::plainValue;

namespace
{
/** Clicks a button the way a mouse click ends up: through its click handling, delivered by the message loop. */
void click (juce::Button& button)
{
    // This only posts the click. Without the delivery that follows, the caller would read the
    // state from before it.
    button.triggerClick();
    testSupport::deliverPostedMessages();
}

/** Waits until the parameter tree holds a changed value, so that the undo manager has recorded it. */
bool waitForTreeValue (OrvaneProcessor& processor, const char* parameterId, float plainValue)
{
    return testSupport::pumpUntil ([&]
    {
        // The tree state copies parameter values into this tree on a timer, some time after the
        // parameter itself has changed. An id that is not in the tree gives an invalid tree, whose
        // value reads as 0.
        const auto tree = processor.apvts.state.getChildWithProperty ("id", parameterId);
        return std::abs ((float) tree.getProperty ("value") - plainValue) < 1.0e-4f;
    });
}

/** What every slider, combo box and button of a component shows, in the order of the component tree. */
std::vector<double> controlReadings (juce::Component& component)
{
    // Readings are compared by position, so two lists match only if the component trees have the
    // same shape. A NaN in a slider makes the comparison fail as well, since NaN is not equal to
    // itself.
    std::vector<double> readings;

    for (auto* child : component.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            readings.push_back (slider->getValue());
        else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            readings.push_back (box->getSelectedId());
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            readings.push_back (button->getToggleState() ? 1.0 : 0.0);

        // Goes into every child, also into sliders and combo boxes and into hidden pages, so
        // controls that are not on the current page are compared too.
        const auto inside = controlReadings (*child);
        readings.insert (readings.end(), inside.begin(), inside.end());
    }

    return readings;
}

/** Runs the message loop until every message posted before this call has been delivered. */
bool deliverPostedMessages()
{
    // Shared with the callback because that may still be queued when the wait gives up after 5
    // seconds. A flag on this function's stack would be gone by then.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    // Messages are delivered in the order they were posted, so once this one has run, the earlier
    // ones have run too. Messages posted by those may still be waiting.
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return testSupport::pumpUntil ([delivered] { return delivered->load(); }, 5000);
}

std::vector<float> allRawValues (OrvaneProcessor& processor)
{
    // Normalised values in the processor's own order, so an index here also finds the parameter's
    // name for a failure message.
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}
} // namespace

TEST (OrvaneEditor, OpensAtItsCanvasSizeOnTheCaptureAndPitchSection)
{
    EditorFixture f;

    EXPECT_EQ (f.editor.getWidth(), 1150);
    EXPECT_EQ (f.editor.getHeight(), 720);
    EXPECT_TRUE (f.editor.getTransform().isIdentity());
    // At a scale of 1 the editor needs no transform, so the canvas size and the window size are
    // the same 1150 x 720.
    EXPECT_FLOAT_EQ (f.editor.uiScale, 1.0f);
    EXPECT_EQ (f.editor.currentPage, 1);
    EXPECT_EQ (f.processor.getActiveEditor(), &f.editor);
    EXPECT_EQ (&f.editor.getLookAndFeel(), &f.editor.customLookAndFeel);
    EXPECT_STREQ (findEffectSection (f.editor.currentPage).title, "CAPTURE & PITCH");

    // The section's four modules have cards; no other module has one.
    for (int module = 0; module < OrvaneEditor::numEffectPages; ++module)
    {
        SCOPED_TRACE (module);
        // Modules 0 to 3 form the opening section. A module outside it keeps an empty rectangle,
        // which is how the rest of this file recognises a module without a card.
        EXPECT_EQ (f.editor.modulePanels[(size_t) module].isEmpty(), module > 3);
    }

    // Hidden until something shows them: the update notice (already marked active) and the tooltip.
    EXPECT_FALSE (f.editor.updateButton.isVisible());
    EXPECT_TRUE ((bool) f.editor.updateButton.getProperties()[propertyKeys::active]);
    EXPECT_FALSE (f.editor.tooltipWindow.isVisible());
    EXPECT_EQ (f.editor.tooltipWindow.getParentComponent(), &f.editor);

    // Both A/B slots hold the state of the moment the editor opened.
    EXPECT_TRUE (f.editor.aIsCurrent);
    // Compares the contents of the trees, not their identity, so separate copies of the same state
    // pass.
    EXPECT_TRUE (f.editor.stateA.isEquivalentTo (f.processor.apvts.copyState()));
    EXPECT_TRUE (f.editor.stateB.isEquivalentTo (f.processor.apvts.copyState()));

    testSupport::expectOpenedEditorLooksRight (f.snapshot());
}

TEST (OrvaneEditor, HeaderButtonsCarryTheirTextsTooltipsAndBounds)
{
    EditorFixture f;
    auto& presets = f.processor.presetManager;

    struct Case
    {
        // A pointer to member, so the table names a button without an editor and the loop applies
        // it to the fixture's one.
        juce::TextButton OrvaneEditor::* button;
        juce::String text;
        const char* tooltip;
        juce::Rectangle<int> bounds;
        bool visible;
    };

    // The preset button's text depends on whether a preset is current when the editor opens, so
    // the expectation is worked out in the same way. The update button is the one entry that must
    // be hidden, yet it already has its place in the row.
    const Case cases[] {
        { &OrvaneEditor::prevPresetButton, "<", "", { 300, 6, 28, 24 }, true },
        { &OrvaneEditor::presetButton, presets.currentIndex < 0 ? juce::String ("Presets...") : presets.getPresetName (presets.currentIndex),
          "Open the preset browser", { 330, 6, 280, 24 }, true },
        { &OrvaneEditor::nextPresetButton, ">", "", { 612, 6, 28, 24 }, true },
        { &OrvaneEditor::savePresetButton, "Save", "Save current settings as a user preset", { 646, 6, 50, 24 }, true },
        { &OrvaneEditor::randomizeButton, "RND", "Randomize effect parameters within safe ranges", { 700, 6, 42, 24 }, true },
        { &OrvaneEditor::abButton, "A", "Switch between A/B parameter states", { 748, 6, 32, 24 }, true },
        { &OrvaneEditor::abCopyButton, "Copy", "Copy current state to the other A/B slot", { 784, 6, 48, 24 }, true },
        { &OrvaneEditor::updateButton, "Update available",
          "A newer version of Brindle is available.\nClick to open the download page.", { 850, 6, 114, 24 }, false },
        { &OrvaneEditor::helpButton, "?", "What does everything do?", { 972, 6, 30, 24 }, true },
        { &OrvaneEditor::undoButton, "Undo", "Undo last major action (Ctrl+Z)", { 1010, 6, 45, 24 }, true },
        { &OrvaneEditor::redoButton, "Redo", "Redo (Ctrl+Y)", { 1058, 6, 45, 24 }, true },
        { &OrvaneEditor::menuButton, "...", "Menu - About, zoom", { 1108, 6, 30, 24 }, true },
    };

    for (const auto& c : cases)
    {
        auto& button = f.editor.*(c.button);
        SCOPED_TRACE (c.text);
        EXPECT_EQ (button.getButtonText(), c.text);
        EXPECT_EQ (button.getTooltip(), juce::String (c.tooltip));
        EXPECT_EQ (button.getBounds(), c.bounds);
        EXPECT_EQ (button.isVisible(), c.visible);
        EXPECT_EQ (button.getParentComponent(), &f.editor);
    }
}

TEST (OrvaneEditor, PaintsTheFocusPanelInTheSectionColourWhenAModuleIsOn)
{
    EditorFixture f;
    // A point inside the focus panel but clear of its contents: right of the title, which is
    // searched between x 28 and 228, and above the cards, which start at y 372.
    const auto strip = juce::Point<int> (600, 352);
    // Taken before the module is switched on, because the card is compared in both states at the
    // end.
    const auto idle = f.snapshot();
    EXPECT_TRUE (testSupport::colourNear (idle.getPixelAt (strip.x, strip.y),
                                          testSupport::over (palettePanel, paletteOutline.withAlpha (0.35f)), 3));

    // A module of the section switched on lights the panel and its own card.
    testSupport::setParameter (f.processor.apvts, paramIds::shiftEnable, 1.0f);
    const auto lit = f.snapshot();
    const auto capture = juce::Colour (effectSections[0].colour);
    // The same pixel now carries the section's colour at 15 % over the panel, where the idle panel
    // had the outline colour at 35 %.
    EXPECT_TRUE (testSupport::colourNear (lit.getPixelAt (strip.x, strip.y), testSupport::over (palettePanel, capture.withAlpha (0.15f)), 3));
    // Text is antialiased, so a wide tolerance and a handful of matching pixels are enough to show
    // that the title took the section's colour.
    EXPECT_GT (testSupport::countPixelsNear (lit, { 28, 346, 200, 18 }, capture, 60), 5);

    const auto card = f.editor.modulePanels[2];
    // For this card at (556, 372) the sample is the pixel (586, 472), which lies on the bare face
    // of the card.
    const auto cardColour = [&] (const juce::Image& image) { return image.getPixelAt (card.getX() + 30, card.getY() + 100); };
    const juce::ColourGradient on (juce::Colour (0xFF181830), 0.0f, (float) card.getY(), juce::Colour (0xFF10101F), 0.0f,
                                   (float) card.getBottom(), false);
    const auto offAlpha = 0.55f;
    // A card that is off has the same gradient at 55 % opacity, so the expected colour is blended
    // over the panel; the lit card is compared with the gradient directly.
    const juce::ColourGradient off (juce::Colour (0xFF181830).withAlpha (offAlpha), 0.0f, (float) card.getY(),
                                    juce::Colour (0xFF10101F).withAlpha (offAlpha), 0.0f, (float) card.getBottom(), false);
    // A pixel's colour belongs to its centre, so row 100 counts as 100.5. With a card height of
    // 176 that is about 0.571 of the way down the gradient.
    const auto proportion = (100.5 / (double) card.getHeight());
    EXPECT_TRUE (testSupport::colourNear (cardColour (lit), on.getColourAtPosition (proportion), 3));
    EXPECT_TRUE (testSupport::colourNear (cardColour (idle), testSupport::over (palettePanel, off.getColourAtPosition (proportion)), 3));
}

// Selects pages in and out of range and compares the cards of all modules after each one, so a
// card left over from the previous section is caught as well.
TEST (OrvaneEditor, SelectPageLaysOutTheWholeSectionOfThePage)
{
    EditorFixture f;

    struct Case
    {
        const char* name;
        // Out-of-range pages are clamped to the first or last page: -5 becomes 0 and 40 becomes
        // 21.
        int page, expectedPage;
        std::vector<std::pair<int, juce::Rectangle<int>>> cards;
    };

    // Cards are 12 pixels apart and span 20 to 1130, which leaves 20 pixels on either side of the
    // 1150 wide canvas. The second card starts at 20 + 237 + 12 = 269, and the last ends at 805 +
    // 325 = 1130.
    const std::vector<std::pair<int, juce::Rectangle<int>>> capture {
        { 0, { 20, 372, 237, 176 } }, { 1, { 269, 372, 275, 176 } }, { 2, { 556, 372, 237, 176 } }, { 3, { 805, 372, 325, 176 } },
    };

    const Case cases[] {
        { "below the first page", -5, 0, capture },
        { "the shift page shows its whole section", 2, 2, capture },
        { "delay and reverb", 9, 9, { { 8, { 20, 372, 587, 176 } }, { 9, { 619, 372, 511, 176 } } } },
        { "a modulation page has no cards", 18, 18, {} },
        { "past the last page", 40, 21, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.editor.selectPage (c.page);
        EXPECT_EQ (f.editor.currentPage, c.expectedPage);

        // Starts with empty rectangles, so a module that a case does not list is expected to have
        // no card.
        std::array<juce::Rectangle<int>, OrvaneEditor::numEffectPages> expected {};

        for (const auto& [module, bounds] : c.cards)
            expected[(size_t) module] = bounds;

        for (int module = 0; module < OrvaneEditor::numEffectPages; ++module)
            EXPECT_EQ (f.editor.modulePanels[(size_t) module], expected[(size_t) module]) << "module " << module;
    }

    // A modulation page titles the panel with its own label.
    f.editor.selectPage (21);
    const auto image = f.snapshot();
    // Text is recognised by its pixels: a blank area has next to no detail, while a title or a
    // label has plenty. The check does not read the words.
    EXPECT_GE (testSupport::countDetailPixels (image, { 28, 346, 200, 18 }), 30);
    EXPECT_GE (testSupport::countDetailPixels (image, { 14, 413, 20, 24 }), 10);  // the route labels "1:".."4:"
}

// Both slots start with the opening state. A click on the A/B button stores the current values in
// the slot being left and loads the other one.
TEST (OrvaneEditor, ABButtonSwapsSlotsAndCopyFillsTheOtherSlot)
{
    EditorFixture f;
    const auto openValue = plainValue (f.processor, paramIds::dryWet);

    testSupport::setParameter (f.processor.apvts, paramIds::dryWet, 0.3f);
    click (f.editor.abButton);
    EXPECT_EQ (f.editor.abButton.getButtonText(), "B");
    EXPECT_FALSE (f.editor.aIsCurrent);
    // Slot B was filled when the editor opened, so it still has the opening value and not the 0.3
    // set while A was current.
    EXPECT_FLOAT_EQ (plainValue (f.processor, paramIds::dryWet), openValue);

    click (f.editor.abButton);
    EXPECT_EQ (f.editor.abButton.getButtonText(), "A");
    EXPECT_TRUE (f.editor.aIsCurrent);
    EXPECT_NEAR (plainValue (f.processor, paramIds::dryWet), 0.3f, 1.0e-6f);

    // Editing slot B's values never reaches slot A's stored tree, and back.
    click (f.editor.abCopyButton);
    click (f.editor.abButton);
    // Slot B now holds the copied 0.3. It is then changed to 0.7 and A is loaded again: were both
    // slots handles to one shared tree, which is what assigning a ValueTree gives, A would come
    // back as 0.7.
    EXPECT_EQ (f.editor.abButton.getButtonText(), "B");
    EXPECT_NEAR (plainValue (f.processor, paramIds::dryWet), 0.3f, 1.0e-6f);
    testSupport::setParameter (f.processor.apvts, paramIds::dryWet, 0.7f);
    click (f.editor.abButton);
    EXPECT_NEAR (plainValue (f.processor, paramIds::dryWet), 0.3f, 1.0e-6f);
    click (f.editor.abButton);
    EXPECT_NEAR (plainValue (f.processor, paramIds::dryWet), 0.7f, 1.0e-6f);
}

TEST (OrvaneEditor, UndoRedoAndKeysStepThroughTheHistory)
{
    EditorFixture f;
    auto& undoManager = f.processor.undoManager;
    const auto openValue = plainValue (f.processor, paramIds::dryWet);

    // Makes one change a separate undo step. The undo manager records changes of the tree, not of
    // the parameter, so an undo issued before the wait has succeeded could find nothing to take
    // back.
    const auto makeChange = [&] (float value)
    {
        undoManager.beginNewTransaction();
        testSupport::editParameter (f.processor.apvts, paramIds::dryWet, value);
        return waitForTreeValue (f.processor, paramIds::dryWet, value);
    };

    ASSERT_TRUE (makeChange (0.25f));
    click (f.editor.undoButton);
    EXPECT_FLOAT_EQ (plainValue (f.processor, paramIds::dryWet), openValue);
    click (f.editor.redoButton);
    EXPECT_FLOAT_EQ (plainValue (f.processor, paramIds::dryWet), 0.25f);

    // The same through the keyboard, as the window's peer delivers key presses.
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor));
    // Only a component on the desktop has a peer. Keys sent through it take the usual path through
    // the focused component, which calling the editor's handler directly would skip.
    auto* peer = f.editor.getPeer();
    ASSERT_NE (peer, nullptr);

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        // Whether the editor consumes the key. An unhandled key is reported as such, so the
        // window's owner can still act on it.
        bool handled;
        float expected;
    };

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // The cases share one history and depend on their order. Each starts from the value the one
    // before left: undo, redo, undo, redo, and then two keys that must leave 0.25 in place.
    const Case cases[] {
        { "Ctrl+Z undoes", juce::KeyPress ('z', ctrl, 0), true, openValue },
        { "Ctrl+Y redoes", juce::KeyPress ('y', ctrl, 0), true, 0.25f },
        { "Ctrl+Shift+Z undoes too", juce::KeyPress ('Z', ctrl | juce::ModifierKeys::shiftModifier, 0), true, openValue },
        { "Ctrl+upper-case Y redoes", juce::KeyPress ('Y', ctrl, 0), true, 0.25f },
        { "Y without Ctrl is not ours", juce::KeyPress ('y'), false, 0.25f },
        { "Ctrl with another key is not ours", juce::KeyPress ('q', ctrl, 0), false, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (peer->handleKeyPress (c.key), c.handled);
        EXPECT_FLOAT_EQ (plainValue (f.processor, paramIds::dryWet), c.expected);
    }

    f.editor.removeFromDesktop();
}

TEST (OrvaneEditor, RandomizeIsOneUndoStepNamedRandomize)
{
    EditorFixture f;
    // Kept for all parameters, because the test makes no assumption about which ones the
    // randomiser touches.
    const auto before = allRawValues (f.processor);

    click (f.editor.randomizeButton);
    EXPECT_EQ (f.processor.undoManager.getCurrentTransactionName(), "Randomize");

    // Whatever the randomiser changed, one undo step takes it back.
    ASSERT_TRUE (testSupport::waitUntilTreeHoldsParameterValues (f.processor.apvts));
    // Called once. The wait above matters: a value that had not yet reached the tree would not be
    // part of the recorded step, and the undo would leave it changed.
    f.processor.undo();
    const auto after = allRawValues (f.processor);

    for (size_t index = 0; index < before.size(); ++index)
        EXPECT_FLOAT_EQ (after[index], before[index]) << f.processor.getParameters()[(int) index]->getName (64);
}

TEST (OrvaneEditor, PresetButtonNamesTheCurrentPresetAfterStepping)
{
    EditorFixture f;
    auto& presets = f.processor.presetManager;

    // An index of -1 means that no preset is current. It is written directly, past the editor, so
    // the button has to be refreshed by hand.
    presets.currentIndex = -1;
    f.editor.updatePresetButtonText();
    EXPECT_EQ (f.editor.presetButton.getButtonText(), "Presets...");

    for (auto* button : { &f.editor.nextPresetButton, &f.editor.prevPresetButton, &f.editor.nextPresetButton })
    {
        click (*button);
        // Worked out from the preset manager after the click, so the test holds for any number of
        // installed presets. It checks that the button and the manager agree, not which preset
        // comes next.
        const auto expected = presets.currentIndex < 0 ? juce::String ("Presets...") : presets.getPresetName (presets.currentIndex);
        EXPECT_EQ (f.editor.presetButton.getButtonText(), expected);
    }
}

TEST (OrvaneEditor, TooltipAppearsInsideTheEditorAfterItsDelay)
{
    EditorFixture f;
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor));
    // Starting away from the button makes the hover that follows a fresh one, whatever the
    // previous test left under the pointer.
    testSupport::movePointerAway();
    ASSERT_TRUE (testSupport::hoverOver (f.editor.savePresetButton));

    const auto hoveredAt = juce::Time::getMillisecondCounter();
    testSupport::pumpMessages (150);

    // On a busy machine the delay may have passed already.
    if (juce::Time::getMillisecondCounter() - hoveredAt < (juce::uint32) OrvaneEditor::tooltipDelayMs)
    {
        // Checked only if the clock shows that the delay has not passed. The pump may run much
        // longer than the 150 ms asked for, and a visible tip would then be correct.
        EXPECT_FALSE (f.editor.tooltipWindow.isVisible()) << "a tip showed before its delay";
    }

    ASSERT_TRUE (testSupport::pumpUntil ([&] { return f.editor.tooltipWindow.isVisible(); }, 3000));
    // Both times are unsigned 32-bit counters, so the difference stays right when the counter
    // wraps around.
    EXPECT_GE (juce::Time::getMillisecondCounter() - hoveredAt, (juce::uint32) OrvaneEditor::tooltipDelayMs);
    EXPECT_EQ (f.editor.tooltipWindow.getParentComponent(), &f.editor);
    EXPECT_TRUE (f.editor.getLocalBounds().contains (f.editor.tooltipWindow.getBounds()));
    EXPECT_EQ (f.editor.tooltipWindow.getTipFor (f.editor.savePresetButton), "Save current settings as a user preset");

    // Ends the hover before the window goes, so no tip is pending when the next test starts.
    testSupport::movePointerAway();
    f.editor.removeFromDesktop();
}

TEST (OrvaneEditor, TimerStartsANewUndoTransactionEveryTwoSeconds)
{
    EditorFixture f;
    const auto start = juce::Time::getMillisecondCounter();
    // The name serves as a marker: it disappears as soon as somebody else begins a transaction,
    // and in this idle editor that is the timer.
    f.processor.undoManager.beginNewTransaction ("probe");

    // The timer's transaction has no name, so the pending name is cleared when it begins.
    ASSERT_TRUE (testSupport::pumpUntil ([&] { return f.processor.undoManager.getCurrentTransactionName().isEmpty(); }, 5000));
    const auto elapsedMs = (int) (juce::Time::getMillisecondCounter() - start);
    // The bounds are loose around 2 seconds. Part of the timer's interval may have passed before
    // the probe began, and a busy machine may deliver the tick late.
    EXPECT_GE (elapsedMs, 1500);
    EXPECT_LE (elapsedMs, 4000);
}

// Puts a probe among the route attachments that records, in its destructor, whether a member
// declared later still exists. C++ destroys members in reverse order of declaration, so without an
// explicit clearing in the editor's destructor the later member would be gone first.
TEST (OrvaneEditor, RouteAttachmentsGoBeforeEveryOtherMember)
{
    // Route attachments call back into knobs declared after them; the editor must drop
    // them while every other member still exists.
    struct ProbeAttachment : juce::ParameterAttachment
    {
        ProbeAttachment (juce::RangedAudioParameter& routeParameter, juce::Component& laterMember, bool& sawItAlive)
            : juce::ParameterAttachment (routeParameter, [] (float) {}), member (&laterMember), alive (sawItAlive)
        {
        }

        // The safe pointer turns null when the component is deleted, so asking it is valid even if
        // the order is wrong. The parent check adds that the component is still attached.
        ~ProbeAttachment() override { alive = member != nullptr && member->getParentComponent() != nullptr; }

        juce::Component::SafePointer<juce::Component> member;
        bool& alive;
    };

    // Lives outside the fixture's scope because the probe writes to it while the editor is being
    // destroyed. It starts as false, so a probe whose destructor does not run fails the test too.
    auto sawLastMemberAlive = false;
    {
        EditorFixture f;
        auto* parameter = f.processor.apvts.getParameter (paramIds::dryWet);
        f.editor.modAttachments.push_back (std::make_unique<ProbeAttachment> (*parameter, f.editor.tooltipWindow, sawLastMemberAlive));
    }
    EXPECT_TRUE (sawLastMemberAlive);
}

// Opens and closes the editor on this thread while a second thread processes noise without a
// pause, then checks the output, the window count and the heap. This thread has to stay the
// message thread, since it creates components and pumps messages.
TEST (OrvaneEditor, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    testSupport::ProcessorFixture audio;
    auto& processor = *audio.processor;
    const auto input = testSupport::makeNoise (audio.blockSize, 2, 0.5f, 7);

    // Atomic because both threads use them: this one ends the loop and reads the results while the
    // other one counts blocks and records bad output.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // The thread must be joined before this function returns, as destroying a joinable thread ends
    // the program. Use no fatal assertion in the test body until then; those in the lambda below
    // leave only the lambda.
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), audio.blockSize);
        juce::MidiBuffer midi;

        while (running.load())
        {
            // Processing overwrites the buffer, so it is filled again for each block. Input
            // channels beyond the first two stay silent.
            buffer.clear();

            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input, channel, 0, audio.blockSize);

            processor.processBlock (buffer, midi);

            if (! testSupport::allFinite (buffer))
                finite = false;

            ++blocks;
            // Gives the message thread room to run; without the pause the loop would keep a core
            // busy.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Taken before the first opening, so a window that any of the openings leaves behind makes the
    // final count differ.
    const auto topLevelWindows = juce::Desktop::getInstance().getNumComponents();

    const auto openAndClose = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<OrvaneEditor*> (editor.get()), nullptr);
        ASSERT_TRUE (testSupport::showOnDesktop (*editor));
        testSupport::pumpMessages (40);  // timer ticks and paints with the audio running
        testSupport::closeEditor (processor, editor);
        // Closing has to clear the processor's record of its editor, or the next opening would be
        // handed the old one.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    };

    // Caches (glyphs, typefaces, the X connection's buffers) fill over the first openings
    // of a window: about 80 kB over the first twenty, then nothing.
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        openAndClose();

    // Lets messages and deferred deletions left by the last closing finish, so the heap reading
    // does not include them. The second reading is prepared in the same way.
    testSupport::pumpMessages (100);
    const auto heapBefore = mallinfo2().uordblks;
    const auto blocksBefore = blocks.load();

    for (int opening = 0; opening < 50; ++opening)
    {
        SCOPED_TRACE (opening);
        openAndClose();
    }

    testSupport::pumpMessages (100);
    const auto heapAfter = mallinfo2().uordblks;

    running = false;
    audioThread.join();

    // Over 50 openings of at least 40 ms each this asks for barely more than one block per
    // opening, so it fails only if processing really stops.
    EXPECT_GT (blocks.load() - blocksBefore, 50) << "the audio thread stalled";
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), topLevelWindows);

#if ! BRINDLE_SANITIZED
    // An editor is hundreds of components, each with its own small allocations: fifty
    // leaked ones would show as megabytes. The allowance covers allocator noise and the
    // message queue of a busy machine only (150 openings on a quiet one stay under 64 kB,
    // so the growth is not per opening).
    const auto growthBytes = (long long) heapAfter - (long long) heapBefore;
    // Spread over 50 openings the allowance is about 10 kB each. The difference is taken between
    // signed numbers, because the heap may also shrink and an unsigned result would wrap to a huge
    // value.
    EXPECT_LT (growthBytes, 512 * 1024) << "heap grew by " << growthBytes << " bytes over 50 openings";
#else
    juce::ignoreUnused (heapBefore, heapAfter);
#endif
}

// Opens three menus in the ways a user does and judges their colours from an enlarged picture, as
// a menu window offers no other view of what its look and feel drew.
TEST (OrvaneEditor, EveryMenuItOpensDrawsInThePalette)
{
    EditorFixture f;
    testSupport::HostWindow window { f.editor };
    ASSERT_TRUE (window.isReady());

    const juce::Colour menuBackground { 0xFF16162C };
    constexpr float magnification = 2.0f;   // text stems cover whole pixels
    constexpr int textBrightness = 0xC0;    // brighter than anything but text on the menu's face
    auto& desktop = juce::Desktop::getInstance();

    // Waits for a window beyond the given number and returns it, or null if none appears in time.
    const auto openedWindow = [&] (int windowsBefore)
    {
        juce::Component* menu = nullptr;
        testSupport::pumpUntil ([&] { return (menu = testSupport::newestDesktopWindow (windowsBefore)) != nullptr; });
        return menu;
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        int windowsOpened;   // a submenu's window opens after its parent's
    };

    const Case cases[] {
        { "settings menu", [&] { f.editor.menuButton.triggerClick(); }, 1 },
        { "zoom submenu", [&]
          {
              // Counted again inside the action, because the settings menu itself has to be found
              // before it can receive keys.
              const auto windowsBefore = desktop.getNumComponents();
              f.editor.menuButton.triggerClick();

              if (auto* settings = openedWindow (windowsBefore))
              {
                  // Down highlights the first item and right opens its submenu, so the zoom entry
                  // has to stay first in the settings menu.
                  settings->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
                  settings->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
              }
          }, 2 },
        { "knob menu", [&]
          {
              auto& knob = f.editor.dryWetKnob;
              knob.mouseDown (testSupport::mouseEventAt (knob, knob.getLocalBounds().getCentre().toFloat(),
                                                         juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
          }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto windowsBefore = desktop.getNumComponents();
        c.open();

        // Waits for the last window the case opens. With n windows before, the submenu case passes
        // n + 2 - 1 = n + 1, so the settings menu alone does not satisfy the wait and the submenu
        // is returned.
        auto* menu = openedWindow (windowsBefore + c.windowsOpened - 1);
        ASSERT_NE (menu, nullptr);

        const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, magnification);
        // The face covers most of a menu, so the most frequent colour is the background. The
        // second search leaves out everything darker than the threshold, which makes the text
        // colour the most frequent one.
        EXPECT_TRUE (testSupport::colourNear (testSupport::mostCommonColour (image, image.getBounds()), menuBackground, 2))
            << "background";
        EXPECT_TRUE (testSupport::colourNear (testSupport::mostCommonColour (image, image.getBounds(), textBrightness), paletteText, 2))
            << "text";

        juce::PopupMenu::dismissAllActiveMenus();
        // Menus close with a delay. The next case counts windows first, and one still closing
        // would spoil its baseline.
        ASSERT_TRUE (testSupport::pumpUntil ([&] { return desktop.getNumComponents() == windowsBefore; }));
    }
}

TEST (OrvaneEditor, AMenuOpenWhenTheEditorClosesGoesWithIt)
{
    // Created before anything else, so it covers the opening and closing of both cases. A menu
    // that outlives its editor may trip a JUCE assertion without any visible failure.
    const testSupport::AssertionCounter assertions;
    auto& desktop = juce::Desktop::getInstance();

    struct Case
    {
        const char* name;
        std::function<void (OrvaneEditor&)> open;
    };

    const Case cases[] {
        { "settings menu", [] (OrvaneEditor& editor) { editor.menuButton.triggerClick(); } },
        { "knob menu", [] (OrvaneEditor& editor) { editor.dryWetKnob.showContextMenu(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testSupport::ProcessorFixture audio;
        std::unique_ptr<juce::AudioProcessorEditor> owned (audio.processor->createEditorIfNeeded());
        auto& editor = dynamic_cast<OrvaneEditor&> (*owned);
        testSupport::HostWindow window { editor };
        // Counted after the host window exists, so the menu is the one extra window, and the same
        // number is expected once the editor is gone.
        const auto windowsBefore = desktop.getNumComponents();

        c.open (editor);
        ASSERT_TRUE (testSupport::pumpUntil ([&] { return desktop.getNumComponents() == windowsBefore + 1; }));

        // Destroys the editor while its menu is still open. No code here dismisses the menu; the
        // editor has to see to that.
        testSupport::closeEditor (*audio.processor, owned);
        EXPECT_TRUE (testSupport::pumpUntil ([&] { return desktop.getNumComponents() == windowsBefore; }));
    }

    EXPECT_EQ (assertions.count(), 0);
}

TEST (OrvaneEditor, NonFiniteHostValuesNeverReachItsControls)
{
    // NaN or an infinity from the host on every parameter, from the audio thread (automation
    // while playing) or the message thread (while stopped): every control keeps showing what
    // its parameter holds, and the message loop goes quiet (a NaN in a slider bounces between
    // the slider and its value for ever). An editor opened afterwards shows the same.
    //
    // On the message thread JUCE's attachments hear the refused value itself, synchronously,
    // before the parameter tells them again what it holds: their range conversion of a NaN
    // trips JUCE's own assertion in NormalisableRange once per bound control. Nothing else may.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float value;
        bool fromAudioThread;
    };

    const Case cases[] {
        { "NaN from the audio thread", nan, true },
        { "+inf from the audio thread", infinity, true },
        { "-inf from the audio thread", -infinity, true },
        { "NaN from the message thread", nan, false },
        { "+inf from the message thread", infinity, false },
        { "-inf from the message thread", -infinity, false },
    };

    EditorFixture f;
    testSupport::switchEverythingOn (f.processor.apvts);
    ASSERT_TRUE (deliverPostedMessages());
    const auto shown = controlReadings (f.editor);
    // Guards the comparisons below: two empty lists would be equal and prove nothing.
    ASSERT_GT (shown.size(), 100u);

    const auto sendToEveryParameter = [&] (float value)
    {
        // Goes to the parameters as a host does, bypassing the controls, and includes parameters
        // that have no control.
        for (auto* parameter : f.processor.getParameters())
            parameter->setValueNotifyingHost (value);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new recorder for each case, so an assertion is reported under the case that caused it.
        testSupport::AssertionRecorder assertions;

        // Joined at once, so all values have been sent before the message loop runs and the two
        // threads do not overlap.
        if (c.fromAudioThread)
            std::thread ([&] { sendToEveryParameter (c.value); }).join();
        else
            sendToEveryParameter (c.value);

        ASSERT_TRUE (deliverPostedMessages());
        // The second delivery is needed because handling the first round can post new messages. A
        // control that picked up a bad value from such a message would otherwise be read too
        // early.
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (controlReadings (f.editor), shown);

        const auto inJuceRangeConversion = [] (const juce::String& failure) { return failure.contains ("juce_NormalisableRange.h"); };
        // The exemption covers NaN sent from the message thread and nothing else. In the other
        // five cases an assertion from the range conversion counts as unexpected too.
        const auto expectedOnly = ! c.fromAudioThread && std::isnan (c.value);
        const auto unexpected = std::count_if (assertions.failures.begin(), assertions.failures.end(),
                                               [&] (const juce::String& failure) { return ! (expectedOnly && inJuceRangeConversion (failure)); });
        // Prints all recorded assertions, the expected ones included, so the order in which they
        // came can be seen.
        EXPECT_EQ (unexpected, 0) << assertions.failures.joinIntoString ("\n");
    }

    // Closes the fixture's own editor, so f.editor must not be used from here on. The NaN that
    // follows reaches the processor with no attachment listening, and the new editor has to start
    // from what the parameters hold.
    testSupport::closeEditor (f.processor, f.ownedEditor);
    sendToEveryParameter (nan);
    std::unique_ptr<juce::AudioProcessorEditor> reopened (f.processor.createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (controlReadings (*reopened), shown);
    // The new editor belongs to this test, not to the fixture, and has to be closed before the
    // fixture destroys the processor.
    testSupport::closeEditor (f.processor, reopened);
}
