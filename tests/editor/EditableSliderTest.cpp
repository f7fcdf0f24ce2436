/*
 * Drives the editor's knobs with hand-made mouse, key and drag events and checks what reaches the
 * processor's parameters and the knob's properties. Tests tie a knob to a modulation destination
 * and, where routes matter, fill them through setRoute. The events then go straight to the knob's
 * handlers in the order press, drag, release. GestureCounter listens on a parameter meanwhile, so
 * a test can tell that edits arrived inside one begin/end pair. Value windows and menus are modal
 * and answer through the message loop, so those steps pump messages before checking.
 */
#include "EditorTestSupport.h"

#include "engine/ParameterIds.h"

#include <cmath>

using testSupport::EditorFixture;
using testSupport::StandInKnob;
using testSupport::mouseEventAt;
using testSupport::plainValue;

namespace
{
// Held-button state for presses and drags; releases pass empty modifiers instead, because the
// button is already up by then.
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/** Counts a parameter's gesture starts and ends and its value changes. */
struct GestureCounter : private juce::AudioProcessorParameter::Listener
{
    GestureCounter (OrvaneProcessor& processor, const juce::String& parameterId)
        : parameter (*processor.apvts.getParameter (parameterId))
    {
        // The looked-up parameter is dereferenced above, so the ID has to exist. The counter must
        // also go before the processor that owns the parameter; declaring it after the fixture
        // gives that order.
        parameter.addListener (this);
    }

    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0;
    int ends = 0;
    int changes = 0;
    bool changedOutsideAGesture = false;

private:
    void parameterValueChanged (int, float) override
    {
        ++changes;
        // Equal counts mean no gesture is open: a change at begins 1, ends 0 is inside one, a
        // change at 1 and 1 is outside. The flag latches, so one stray change stays visible to the
        // end.
        changedOutsideAGesture = changedOutsideAGesture || begins == ends;
    }

    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};

// Writes one route's source, destination and amount parameters. Routes count from zero, and source
// and destination go in as their constant's number cast to float.
void setRoute (OrvaneProcessor& processor, int route, int source, int destination, float amount)
{
    testSupport::setParameter (processor.apvts, paramIds::modSrc[route], (float) source);
    testSupport::setParameter (processor.apvts, paramIds::modDst[route], (float) destination);
    testSupport::setParameter (processor.apvts, paramIds::modAmt[route], amount);
}

// A point 6 pixels in from the top and right edges, in the knob's own coordinates. A press there
// takes hold of the route amount when a route to the knob exists.
juce::Point<float> cornerOf (const juce::Component& knob)
{
    return { (float) knob.getWidth() - 6.0f, 6.0f };
}

// Tests presence rather than value: reading a missing property gives a void var, which converts to
// 0 or false and would look like a real zero.
bool hasProperty (const juce::Component& knob, const char* key)
{
    return knob.getProperties().contains (key);
}

/** The value window a knob opened, if one is showing. */
juce::AlertWindow* openValueWindow()
{
    // The cast gives null both when nothing is modal and when the modal component is something
    // else, such as a popup menu.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// triggerClick only posts the click, so the messages are delivered before returning and callers
// can check the result at once. The click may close the window, which is why it isn't touched
// after the loop.
void press (juce::AlertWindow& window, const juce::String& buttonText)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
            button->triggerClick();

    testSupport::deliverPostedMessages();
}
} // namespace

TEST (EditableSlider, CornerDragSetsTheRouteAmountInOneGesture)
{
    EditorFixture f;
    StandInKnob target (f.editor, modDestDryWet);
    auto& knob = target.knob;

    struct Case
    {
        const char* name;
        float startAmount;
        float upPixels;     // negative: down
        bool shift;
        float expected;
    };

    // A 75-pixel move is worth 1.0 of amount. The first row reaches 0.25 + 1.0 = 1.25 and is held
    // at 1.0; Shift leaves a fifth, 0.25 + 0.2 = 0.45; 30 pixels down takes 0.4, giving 0.25 - 0.4
    // = -0.15. The 400-pixel row would land near -4.8 and is held at -1.
    const Case cases[] {
        { "75 pixels up crosses the rest of the range", 0.25f, 75.0f, false, 1.0f },
        { "with Shift a fifth of that", 0.25f, 75.0f, true, 0.45f },
        { "down below zero", 0.25f, -30.0f, false, -0.15f },
        { "far down stops at -1", 0.5f, -400.0f, false, -1.0f },
        { "no movement keeps the amount", -0.4f, 0.0f, false, -0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute (f.processor, 0, modSourceLfo1, modDestDryWet, c.startAmount);
        const auto knobValue = knob.getValue();
        // Made after setRoute, so the setup's own writes don't count as part of the drag.
        GestureCounter amount (f.processor, paramIds::modAmt[0]);

        const auto corner = cornerOf (knob);
        const auto end = corner.translated (0.0f, -c.upPixels);
        const auto mods = c.shift ? leftButton.withFlags (juce::ModifierKeys::shiftModifier) : leftButton;

        knob.mouseDown (mouseEventAt (knob, corner, mods));
        // The gesture opens on the press, before any movement, so the zero-pixel row also gets one
        // full begin/end pair.
        EXPECT_EQ (amount.begins, 1);
        // Both drags are measured from the same press point. Adding each one to the last result
        // would count the first half twice: with Shift, 0.25 + 0.1 + 0.2 = 0.55 instead of 0.45.
        knob.mouseDrag (mouseEventAt (knob, corner.translated (0.0f, -c.upPixels * 0.5f), mods, 1, corner));
        knob.mouseDrag (mouseEventAt (knob, end, mods, 1, corner));
        // Read while the button is still down: the knob shows the new amount during the drag, not
        // only after the release.
        EXPECT_NEAR ((double) knob.getProperties()[propertyKeys::modAmount], c.expected, 1.0e-5);
        knob.mouseUp (mouseEventAt (knob, end, {}, 1, corner));

        EXPECT_NEAR (plainValue (f.processor, paramIds::modAmt[0]), c.expected, 0.006f);   // the parameter's step is 0.01
        EXPECT_EQ (amount.begins, 1);
        EXPECT_EQ (amount.ends, 1);
        EXPECT_FALSE (amount.changedOutsideAGesture);
        EXPECT_EQ (knob.amountDragParameter, nullptr);
        EXPECT_EQ (knob.getValue(), knobValue);   // the knob's own value stays
    }
}

TEST (EditableSlider, TheCornerActsOnTheFirstRouteToTheKnobAndOnlyWhenThereIsOne)
{
    EditorFixture f;
    StandInKnob target (f.editor, modDestShift);
    auto& knob = target.knob;
    const auto corner = cornerOf (knob);

    // Two routes to one knob: the lower-numbered one shows and is dragged.
    setRoute (f.processor, 1, modSourceLfo2, modDestShift, 0.5f);
    // Routes 0 and 2 are left unset, so the search has to match destinations rather than take the
    // first route it meets.
    setRoute (f.processor, 3, modSourceEnvelope, modDestShift, -0.3f);
    EXPECT_DOUBLE_EQ ((double) knob.getProperties()[propertyKeys::modAmount], 0.5);
    EXPECT_EQ (knob.findModRoute ("modAmt"), f.processor.apvts.getParameter (paramIds::modAmt[1]));

    knob.mouseDown (mouseEventAt (knob, corner, leftButton));
    knob.mouseDrag (mouseEventAt (knob, corner.translated (0.0f, -15.0f), leftButton, 1, corner));
    knob.mouseUp (mouseEventAt (knob, corner.translated (0.0f, -15.0f), {}, 1, corner));
    // 15 pixels up is 15 / 75 = 0.2, so 0.5 becomes 0.7; route 3 keeps its own amount.
    EXPECT_NEAR (plainValue (f.processor, paramIds::modAmt[1]), 0.7f, 0.006f);
    EXPECT_NEAR (plainValue (f.processor, paramIds::modAmt[3]), -0.3f, 0.006f);

    // A double click in the corner takes the route's source away and keeps the rest.
    GestureCounter source (f.processor, paramIds::modSrc[1]);
    // JUCE reports a double click after the second release, so a press and release with a click
    // count of 2 come first. That press also lands in the corner and must leave the amount at 0.7.
    knob.mouseDown (mouseEventAt (knob, corner, leftButton, 2));
    knob.mouseUp (mouseEventAt (knob, corner, {}, 2));
    knob.mouseDoubleClick (mouseEventAt (knob, corner, {}, 2));
    EXPECT_EQ ((int) plainValue (f.processor, paramIds::modSrc[1]), modSourceNone);
    EXPECT_EQ ((int) plainValue (f.processor, paramIds::modDst[1]), modDestShift);
    EXPECT_NEAR (plainValue (f.processor, paramIds::modAmt[1]), 0.7f, 0.006f);
    EXPECT_EQ (source.begins, 1);
    EXPECT_EQ (source.ends, 1);

    // The next route to the knob now shows; removing it too leaves no route and no marker.
    EXPECT_NEAR ((double) knob.getProperties()[propertyKeys::modAmount], -0.3, 1.0e-6);
    // Route 3 is the first match now that route 1 has no source, so the same gesture clears that
    // one.
    knob.mouseDoubleClick (mouseEventAt (knob, corner, {}, 2));
    EXPECT_FALSE (hasProperty (knob, propertyKeys::modAmount));
    EXPECT_EQ (knob.findModRoute ("modAmt"), nullptr);

    // Without a route the corner is plain knob: a drag there turns the knob, a Ctrl-click opens the value window.
    const auto before = knob.getValue();
    knob.mouseDown (mouseEventAt (knob, corner, leftButton));
    knob.mouseDrag (mouseEventAt (knob, corner.translated (0.0f, -40.0f), leftButton, 1, corner));
    knob.mouseUp (mouseEventAt (knob, corner.translated (0.0f, -40.0f), {}, 1, corner));
    EXPECT_GT (knob.getValue(), before);
    EXPECT_EQ (knob.amountDragParameter, nullptr);

    knob.mouseDown (mouseEventAt (knob, corner, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (f.editor.dialogs.getNumOpen(), 1);
}

// The shown position is the knob's proportion plus the sum of amount times source value over the
// slots aimed at it, held within 0 to 1. The test fills the slots and source values by hand, so
// the sums are known exactly.
TEST (EditableSlider, ModulatedPositionAddsEveryRouteTheAudioThreadApplied)
{
    EditorFixture f;
    StandInKnob target (f.editor, modDestDryWet);
    auto& knob = target.knob;
    testSupport::setParameter (f.processor.apvts, "dryWet", 0.4f);
    // Expected positions build on this proportion, so it is read after the parameter is set.
    const auto valueProportion = knob.valueToProportionOfLength (knob.getValue());

    struct Slot
    {
        int source;
        int destination;
        float amount;
    };

    struct Case
    {
        const char* name;
        std::vector<Slot> slots;
        std::vector<std::pair<int, float>> sourceValues;
        // Empty means the knob must carry no position property at all.
        std::optional<double> expected;
    };

    // Two routes: 0.5 * 0.4 = 0.2 and -0.25 * 1.0 = -0.25, so the marker moves by -0.05. Around
    // the threshold, 0.0009 hides the marker and 0.0012 shows it. The last row uses slot index 5,
    // after five empty ones.
    const Case cases[] {
        { "one route", { { modSourceLfo1, modDestDryWet, 0.5f } }, { { modSourceLfo1, 0.4f } }, valueProportion + 0.2 },
        { "two routes add up", { { modSourceLfo1, modDestDryWet, 0.5f }, { modSourceMacro2, modDestDryWet, -0.25f } },
          { { modSourceLfo1, 0.4f }, { modSourceMacro2, 1.0f } }, valueProportion - 0.05 },
        { "routes elsewhere and without a source add nothing", { { modSourceLfo1, modDestShift, 1.0f }, { modSourceNone, modDestDryWet, 1.0f } },
          { { modSourceLfo1, 1.0f } }, std::nullopt },
        { "a sum below 0.001 shows nothing", { { modSourceEnvelope, modDestDryWet, 0.0009f } }, { { modSourceEnvelope, 1.0f } }, std::nullopt },
        { "just above shows", { { modSourceEnvelope, modDestDryWet, 0.0012f } }, { { modSourceEnvelope, 1.0f } }, valueProportion + 0.0012 },
        { "clamped at the top", { { modSourceStepSeq, modDestDryWet, 1.0f } }, { { modSourceStepSeq, 1.0f } }, 1.0 },
        { "clamped at the bottom", { { modSourceStepSeq, modDestDryWet, 1.0f } }, { { modSourceStepSeq, -1.0f } }, 0.0 },
        { "a slot beyond the four routes counts too", { { modSourceNone, 0, 0.0f }, { modSourceNone, 0, 0.0f }, { modSourceNone, 0, 0.0f },
          { modSourceNone, 0, 0.0f }, { modSourceNone, 0, 0.0f }, { modSourceLfo2, modDestDryWet, 0.5f } }, { { modSourceLfo2, 0.2f } }, valueProportion + 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Slots and source values outlast a case, so both are cleared; a leftover slot from the
        // row before would add to this sum.
        for (auto& slot : f.processor.modSlots)
        {
            slot.source = modSourceNone;
            slot.destination = modDestNone;
            slot.amount = 0.0f;
        }

        for (size_t i = 0; i < c.slots.size(); ++i)
        {
            f.processor.modSlots[i].source = c.slots[i].source;
            f.processor.modSlots[i].destination = c.slots[i].destination;
            f.processor.modSlots[i].amount = c.slots[i].amount;
        }

        for (auto& value : f.processor.modSourceValues)
            value = 0.0f;

        for (const auto& [source, value] : c.sourceValues)
            f.processor.modSourceValues[(size_t) source] = value;

        // Called directly, so each row is checked without waiting for the editor's timer.
        f.editor.refreshModPosition (knob, modDestDryWet);

        if (c.expected.has_value())
            EXPECT_NEAR ((double) knob.getProperties()[propertyKeys::modPos], *c.expected, 1.0e-5);
        else
            EXPECT_FALSE (hasProperty (knob, propertyKeys::modPos));
    }

    // The editor's timer keeps it up to date for every registered knob and skips destinations without one.
    for (auto& slot : f.processor.modSlots)
        slot.source = modSourceNone;

    f.processor.modSlots[0].source = modSourceLfo1;
    f.processor.modSlots[0].destination = modDestDryWet;
    f.processor.modSlots[0].amount = 0.5f;
    // 0.5 * -0.2 = -0.1. The last row left the marker at +0.1, so the wait below can't succeed on
    // the old position.
    f.processor.modSourceValues[modSourceLfo1] = -0.2f;
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return std::abs ((double) knob.getProperties()[propertyKeys::modPos] - (valueProportion - 0.1)) < 1.0e-5; }));
}

TEST (EditableSlider, ValueEntryAndTheContextMenuSetTheKnobInOneGesture)
{
    EditorFixture f;
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor));
    StandInKnob target (f.editor, modDestDryWet);
    auto& knob = target.knob;
    knob.setName ("Dry/Wet");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();

    struct Case
    {
        const char* name;
        const char* typed;
        const char* button;
        float expected;
    };

    // The rows run in order and share one parameter: Cancel expects the 0.3 that the first row
    // set, and the last row leaves 1.0 behind for the menu cases further down.
    const Case cases[] {
        { "a typed value is set", "0.3", "Set", 0.3f },
        { "cancel keeps the value", "0.9", "Cancel", 0.3f },
        { "out of range is held in range", "7", "Set", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GestureCounter dryWet (f.processor, "dryWet");
        knob.mouseDown (mouseEventAt (knob, centre, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
        auto* window = openValueWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Dry/Wet");
        // The field starts with the current value in the knob's own text form.
        EXPECT_EQ (window->getTextEditorContents ("value"), knob.getTextFromValue (knob.getValue()));

        window->getTextEditor ("value")->setText (c.typed);
        press (*window, c.button);

        EXPECT_EQ (f.editor.dialogs.getNumOpen(), 0);
        EXPECT_NEAR (plainValue (f.processor, "dryWet"), c.expected, 1.0e-4f);
        // A cancelled window makes no change and must open no gesture; a value that changes takes
        // exactly one pair.
        EXPECT_EQ (dryWet.begins, dryWet.changes > 0 ? 1 : 0);
        EXPECT_EQ (dryWet.ends, dryWet.begins);
        EXPECT_FALSE (dryWet.changedOutsideAGesture);
    }

    // A knob without a name titles its window "Enter value"; a knob gone before the answer is left alone.
    {
        // The closing brace destroys this knob while its window is still open. The window doesn't
        // go with it, so it can still be answered below.
        StandInKnob unnamed (f.editor, modDestDelayMix);
        unnamed.knob.mouseDown (mouseEventAt (unnamed.knob, centre, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
        ASSERT_NE (openValueWindow(), nullptr);
        EXPECT_EQ (openValueWindow()->getName(), "Enter value");
        openValueWindow()->getTextEditor ("value")->setText ("0.77");
    }
    // Read after 0.77 was typed and the knob destroyed, so the comparison covers only the press of
    // "Set".
    const auto delayMix = plainValue (f.processor, "delayMix");
    press (*openValueWindow(), "Set");
    EXPECT_EQ (plainValue (f.processor, "delayMix"), delayMix);
    EXPECT_EQ (f.editor.dialogs.getNumOpen(), 0);

    // The context menu: the first item resets to the default, the second opens the value window.
    struct MenuCase
    {
        const char* name;
        int item;
        bool opensWindow;
    };

    for (const auto& c : { MenuCase { "reset to default", 1, false }, MenuCase { "enter value", 2, true } })
    {
        SCOPED_TRACE (c.name);
        GestureCounter dryWet (f.processor, "dryWet");
        // The reset row expects this 0.65. The knob stands at 1.0 from the typed 7, so the reset
        // is a real change and not a match by chance.
        knob.setDoubleClickReturnValue (true, 0.65, juce::ModifierKeys::altModifier);
        knob.mouseDown (mouseEventAt (knob, centre, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        // The menu appears through the message loop, so wait until it is modal before sending
        // keys.
        ASSERT_TRUE (testSupport::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

        auto* menu = juce::Component::getCurrentlyModalComponent();
        // No item is highlighted at first: one Down reaches item 1, two reach item 2, and Return
        // chooses it.
        for (int i = 0; i < c.item; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The choice takes effect through the message loop too. The wait's own result is not
        // asserted, because the checks below show what is missing if it times out.
        testSupport::pumpUntil ([&]
        {
            return c.opensWindow ? f.editor.dialogs.getNumOpen() == 1
                                 : dryWet.ends == 1 && std::abs (plainValue (f.processor, "dryWet") - 0.65f) < 1.0e-4f;
        });

        if (c.opensWindow)
        {
            EXPECT_EQ (f.editor.dialogs.getNumOpen(), 1);
            ASSERT_NE (openValueWindow(), nullptr);
            press (*openValueWindow(), "Cancel");
        }
        else
        {
            EXPECT_NEAR (plainValue (f.processor, "dryWet"), 0.65f, 1.0e-4f);
            EXPECT_EQ (dryWet.begins, 1);
            EXPECT_EQ (dryWet.ends, 1);
            EXPECT_FALSE (dryWet.changedOutsideAGesture);
        }
    }
}

// A host treats a parameter as held until its gesture ends, so destroying the knob in mid-drag
// must still send the end.
TEST (EditableSlider, AnAmountDragOpenWhenTheEditorClosesEndsItsGesture)
{
    testSupport::ProcessorFixture audio;
    auto& processor = *audio.processor;
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<OrvaneEditor&> (*owned);

    // An editor member knob stands in for a destination knob, so the editor itself destroys it.
    auto& knob = editor.lfo1RateKnob;
    editor.registerModTarget (knob, modDestTilt);
    setRoute (processor, 2, modSourceLfo1, modDestTilt, 0.5f);

    GestureCounter amount (processor, paramIds::modAmt[2]);
    const auto corner = cornerOf (knob);
    knob.mouseDown (mouseEventAt (knob, corner, leftButton));
    // No release follows: the gesture has to be open when the editor goes, which the two asserts
    // confirm first.
    knob.mouseDrag (mouseEventAt (knob, corner.translated (0.0f, -10.0f), leftButton, 1, corner));
    ASSERT_EQ (amount.begins, 1);
    ASSERT_EQ (amount.ends, 0);

    // This destroys the editor, so `knob` and `editor` dangle from here on. The counter stays
    // usable because it listens on the processor's parameter.
    testSupport::closeEditor (processor, owned);
    EXPECT_EQ (amount.ends, 1);
}

TEST (EditableSlider, DropHoverShowsOnlyWhileASourceIsOverTheKnob)
{
    EditorFixture f;
    StandInKnob target (f.editor, modDestMorph);
    auto& knob = target.knob;
    const juce::DragAndDropTarget::SourceDetails lfo { juce::var ("lfo1"), &f.editor.lfo1Chip, {} };

    knob.itemDragEnter (lfo);
    EXPECT_TRUE ((bool) knob.getProperties()[propertyKeys::dropHover]);
    knob.itemDragExit (lfo);
    // Leaving removes the property rather than setting it to false.
    EXPECT_FALSE (hasProperty (knob, propertyKeys::dropHover));

    knob.itemDragEnter (lfo);
    // No itemDragExit comes before the drop, so itemDropped has to clear the hover mark itself.
    knob.itemDropped (lfo);
    EXPECT_FALSE (hasProperty (knob, propertyKeys::dropHover));
    // In a fresh fixture the drop fills route 0.
    EXPECT_EQ ((int) plainValue (f.processor, paramIds::modDst[0]), modDestMorph);
}
