/*
 * Checks how a modulation source chip is dragged on to a knob and which of the modulation routes
 * the drop then fills. The helpers at the top write and read a route as three parameters and play
 * a press, move and release through the window; the first two tests use them to tell a drag from a
 * click. The next tests call assignModSource or the knob's own handlers directly, so the choice of
 * route is tested without the mouse path. The last test listens to the route parameters and runs
 * audio blocks between the writes of one assignment, to see each half-written state the processor
 * could apply. Each test builds its own fixture, but its cases share it, so state that matters to
 * a case has to be set again inside the loop.
 */
#include "EditorTestSupport.h"

#include "engine/ParameterIds.h"

#include <optional>
#include <vector>

using testSupport::EditorFixture;
using testSupport::StandInKnob;
using testSupport::plainValue;

namespace
{
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// One modulation route as plain numbers, in the order the case tables use. A source of 0 marks a
// free route whatever the other two fields hold, so { 0, 9, -0.8f } is free although it still has
// a destination and an amount.
struct Route
{
    int source;
    int destination;
    float amount;
};

// Makes three separate parameter writes, source first, so a listener attached at this time would
// see mixed states. The index is zero-based: 3 is the route the case names call route 4.
void setRoute (OrvaneProcessor& processor, int route, Route value)
{
    testSupport::setParameter (processor.apvts, paramIds::modSrc[route], (float) value.source);
    testSupport::setParameter (processor.apvts, paramIds::modDst[route], (float) value.destination);
    testSupport::setParameter (processor.apvts, paramIds::modAmt[route], value.amount);
}

// Casts the source and destination back to int, which lets them be compared exactly; the amount
// stays a float and needs a tolerance.
Route routeOf (OrvaneProcessor& processor, int route)
{
    return { (int) plainValue (processor, paramIds::modSrc[route]), (int) plainValue (processor, paramIds::modDst[route]),
             plainValue (processor, paramIds::modAmt[route]) };
}

void clearRoutes (OrvaneProcessor& processor)
{
    for (int route = 0; route < paramIds::numModRoutes; ++route)
        setRoute (processor, route, { 0, 0, 0.0f });
}

::testing::AssertionResult routeIs (OrvaneProcessor& processor, int route, Route expected)
{
    // The amount may differ by less than 0.0001, because a float parameter need not come back bit
    // for bit. The failure text adds 1 to the index, so index 3 is reported as route 4.
    const auto actual = routeOf (processor, route);

    if (actual.source == expected.source && actual.destination == expected.destination
        && std::abs (actual.amount - expected.amount) < 1.0e-4f)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "route " << route + 1 << " is (" << actual.source << ", " << actual.destination
                                         << ", " << actual.amount << "), expected (" << expected.source << ", "
                                         << expected.destination << ", " << expected.amount << ")";
}

/** Presses the chip, moves the pointer `distance` pixels up in small steps and, when a
    target is given, on to it; then releases. Real mouse events through the window. */
void dragChip (OrvaneEditor::DraggableChip& chip, int distance, juce::Component* target = nullptr,
               const std::function<void()>& whileOverTarget = {})
{
    // Later positions are offsets from this centre, in the chip's own coordinates. With a distance
    // of 0 the loop below sends nothing, which leaves a plain press and release on the spot.
    const auto start = chip.getLocalBounds().getCentre();
    testSupport::sendWindowMouse (chip, start, {});   // a press goes where the pointer already is
    testSupport::sendWindowMouse (chip, start, leftButton);

    // One event for each pixel, so the pointer passes through each distance on the way and a
    // threshold is crossed by a move, not by a jump. The button stays held throughout.
    for (int moved = 1; moved <= distance; ++moved)
        testSupport::sendWindowMouse (chip, start.translated (0, -moved), leftButton);

    if (target != nullptr)
    {
        // Two moves over the target, 3 pixels apart, with the button still down. The callback has
        // to run before the release below, since the hover state it looks at is gone after the
        // drop.
        testSupport::sendWindowMouse (*target, target->getLocalBounds().getCentre().translated (-3, 0), leftButton);
        testSupport::sendWindowMouse (*target, target->getLocalBounds().getCentre(), leftButton);

        if (whileOverTarget)
            whileOverTarget();

        testSupport::sendWindowMouse (*target, target->getLocalBounds().getCentre(), {});
    }
    else
    {
        testSupport::sendWindowMouse (chip, start.translated (0, -distance), {});
    }

    // Handles what the release left in the message queue, so callers can check pages and routes as
    // soon as this returns.
    testSupport::deliverPostedMessages();
}
} // namespace

TEST (DraggableChip, DraggingEachChipOntoAKnobMakesItsRoute)
{
    EditorFixture f;
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor));

    struct Case
    {
        const char* name;
        // A reference into the fixture's editor, so the fixture must outlive the table.
        OrvaneEditor::DraggableChip& chip;
        int source;
        int destination;
    };

    const Case cases[] {
        { "LFO 1 onto the shift", f.editor.lfo1Chip, modSourceLfo1, modDestShift },
        { "LFO 2 onto dry/wet", f.editor.lfo2Chip, modSourceLfo2, modDestDryWet },
        { "ENV onto the ring modulator", f.editor.envChip, modSourceEnvelope, modDestRingModFreq },
        { "SEQ onto the ducker", f.editor.seqChip, modSourceStepSeq, modDestDuckAmount },
        { "LFO 1 onto the high cut", f.editor.lfo1Chip, modSourceLfo1, modDestFilterHigh },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fixture is shared by the cases, and a drag that is still active would overlap with
        // the next one.
        ASSERT_TRUE (testSupport::pumpUntil ([&] { return ! f.editor.isDragAndDropActive(); }));   // the last drag has faded
        // Empties the routes so that each case has to land in route 1; otherwise the previous
        // case's route would still be in use and the drop would go to the next free one.
        clearRoutes (f.processor);
        // Gives the page check below a known start: a click on the LFO 1 chip, for example, would
        // leave page 18 showing.
        f.editor.selectPage (1);
        StandInKnob target (f.editor, c.destination);

        // Stays empty if the callback never runs, so the comparison below fails both for a missing
        // hover and for a drag that never reached the knob.
        std::optional<bool> hoverWhileOver;
        // Twelve pixels is well past the threshold of 7, so the drag has begun before the pointer
        // jumps to the knob.
        dragChip (c.chip, 12, &target.knob, [&] { hoverWhileOver = (bool) target.knob.getProperties()[propertyKeys::dropHover]; });

        EXPECT_TRUE (c.chip.dragging);
        EXPECT_EQ (f.editor.currentPage, 1);   // a drag is no click
        EXPECT_EQ (hoverWhileOver, std::optional<bool> (true));
        EXPECT_FALSE (target.knob.getProperties().contains (propertyKeys::dropHover));

        EXPECT_TRUE (routeIs (f.processor, 0, { c.source, c.destination, 0.25f }));
        for (int route = 1; route < paramIds::numModRoutes; ++route)
            EXPECT_TRUE (routeIs (f.processor, route, { 0, 0, 0.0f }));

        // The knob's own property has to follow the route's amount, not just the parameter.
        EXPECT_DOUBLE_EQ ((double) target.knob.getProperties()[propertyKeys::modAmount], 0.25);
    }
}

TEST (DraggableChip, AShortMoveIsAClickAndSevenPixelsStartADrag)
{
    EditorFixture f;
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor));

    struct Case
    {
        const char* name;
        OrvaneEditor::DraggableChip& chip;
        int distance;
        int expectedPage;
    };

    // The cases sit on both sides of the threshold: 6 pixels still opens the chip's page, 7 leaves
    // page 1 showing. A chip used twice is clicked first and dragged later, so its dragging flag
    // has to change from false to true.
    const Case cases[] {
        { "LFO 1 still", f.editor.lfo1Chip, 0, 18 },
        { "LFO 2 moved 6 pixels", f.editor.lfo2Chip, 6, 19 },
        { "SEQ moved 6 pixels", f.editor.seqChip, 6, 20 },
        { "ENV clicked opens the matrix", f.editor.envChip, 2, 21 },
        { "LFO 1 moved 7 pixels", f.editor.lfo1Chip, 7, 1 },
        { "SEQ moved 20 pixels", f.editor.seqChip, 20, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.editor.selectPage (1);
        dragChip (c.chip, c.distance);

        EXPECT_EQ (f.editor.currentPage, c.expectedPage);
        // The flag outlives the release, which is why it can be read here. It must be reset by the
        // next press for a later click to count as one.
        EXPECT_EQ (c.chip.dragging, c.distance >= OrvaneEditor::DraggableChip::dragThresholdPixels);
        // A drag must not leave the button looking pressed after the release.
        EXPECT_NE (c.chip.getState(), juce::Button::buttonDown);
        EXPECT_TRUE (routeIs (f.processor, 0, { 0, 0, 0.0f }));   // dropped on no knob
    }

    // The matrix button carries no source and never drags.
    f.editor.selectPage (1);
    // triggerClick posts its click as a message, so the page changes only once the queue has been
    // delivered.
    f.editor.matrixButton.triggerClick();
    testSupport::deliverPostedMessages();
    EXPECT_EQ (f.editor.currentPage, 21);
}

TEST (DraggableChip, DropsChooseTheirRouteByTheRules)
{
    EditorFixture f;
    StandInKnob shift (f.editor, modDestShift);
    StandInKnob dryWet (f.editor, modDestDryWet, { 700, 400, 72, 72 });

    struct Case
    {
        const char* name;
        // Needs an entry for each route, because the loops below index it up to numModRoutes
        // without a bounds check.
        std::vector<Route> before;   // routes 1..4
        const char* sourceId;
        int destination;
        std::vector<Route> after;
    };

    // No route here is free or at zero. Route 3 has the smallest amount, 0.02, yet route 4 is the
    // one replaced, so a small amount does not make a route available.
    const std::vector<Route> fourInUse { { 2, 3, 0.5f }, { 3, 4, -0.3f }, { 8, 5, 0.02f }, { 4, 6, 0.7f } };

    // Together the cases fix the order of choice. A route with the same source and destination
    // wins, even at index 1 while index 0 is free; next comes a route with no source or a zero
    // amount; route 4 is the last resort. Only a non-zero amount in a matching or replaced route
    // is kept, otherwise it becomes 0.25: replacing { 4, 6, 0.7f } by LFO 2 on dry/wet gives { 2,
    // 12, 0.7f }.
    const Case cases[] {
        { "all free: route 1 with the default amount", { { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } },
          "lfo1", modDestShift, { { 1, 1, 0.25f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } } },
        { "the same source again keeps its route and amount", { { 1, 1, 0.6f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } },
          "lfo1", modDestShift, { { 1, 1, 0.6f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } } },
        { "the same pair with a zero amount gets the default", { { 0, 0, 0.0f }, { 1, 1, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } },
          "lfo1", modDestShift, { { 0, 0, 0.0f }, { 1, 1, 0.25f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } } },
        { "another source to the same knob takes a free route", { { 1, 1, 0.6f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } },
          "env", modDestShift, { { 1, 1, 0.6f }, { 3, 1, 0.25f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } } },
        { "an emptied route's leftover amount is not reused", { { 0, 9, -0.8f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } },
          "seq", modDestDryWet, { { 8, 12, 0.25f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } } },
        { "four in use: the fifth replaces route 4 and keeps its amount", fourInUse,
          "lfo2", modDestDryWet, { { 2, 3, 0.5f }, { 3, 4, -0.3f }, { 8, 5, 0.02f }, { 2, 12, 0.7f } } },
        { "a zero amount is taken before route 4", { { 2, 3, 0.5f }, { 3, 4, 0.0f }, { 8, 5, 0.02f }, { 4, 6, 0.7f } },
          "lfo1", modDestShift, { { 2, 3, 0.5f }, { 1, 1, 0.25f }, { 8, 5, 0.02f }, { 4, 6, 0.7f } } },
        { "an unknown source changes nothing", fourInUse, "macro1", modDestShift, fourInUse },
        { "an empty source changes nothing", fourInUse, "", modDestShift, fourInUse },
        { "no destination changes nothing", fourInUse, "lfo1", 0, fourInUse },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int route = 0; route < paramIds::numModRoutes; ++route)
            setRoute (f.processor, route, c.before[(size_t) route]);

        f.editor.assignModSource (c.sourceId, c.destination);

        for (int route = 0; route < paramIds::numModRoutes; ++route)
            EXPECT_TRUE (routeIs (f.processor, route, c.after[(size_t) route]));
    }

    // A knob drops what it is given to its own destination; one that is no target takes nothing.
    clearRoutes (f.processor);
    // The drag description carries the source id as a string, and the knob supplies the
    // destination itself.
    dryWet.knob.itemDropped ({ juce::var ("env"), &f.editor.envChip, {} });
    EXPECT_TRUE (routeIs (f.processor, 0, { modSourceEnvelope, modDestDryWet, 0.25f }));
    EXPECT_FALSE (f.editor.macro1Knob.isInterestedInDragSource ({ juce::var ("env"), &f.editor.envChip, {} }));
    EXPECT_FALSE (dryWet.knob.isInterestedInDragSource ({ juce::var (""), &f.editor.envChip, {} }));
    EXPECT_TRUE (dryWet.knob.isInterestedInDragSource ({ juce::var ("lfo1"), &f.editor.lfo1Chip, {} }));
}

TEST (DraggableChip, ARouteEmptiedByACornerDoubleClickStartsAfreshOnTheNextDrop)
{
    EditorFixture f;
    StandInKnob shift (f.editor, modDestShift);
    StandInKnob dryWet (f.editor, modDestDryWet, { 700, 400, 72, 72 });
    auto& knob = shift.knob;
    // A point 6 pixels in from the right and top edges; the presses below must start there to act
    // on the amount and not on the knob's value.
    const juce::Point<float> corner { (float) knob.getWidth() - 6.0f, 6.0f };

    f.editor.assignModSource ("lfo1", modDestShift);

    // Drag the amount up to 0.85, then empty the route by a double click in the corner.
    knob.mouseDown (testSupport::mouseEventAt (knob, corner, leftButton));
    // Moving 45 pixels up adds 0.6 to the default of 0.25, about 0.0133 a pixel, which gives the
    // 0.85 checked below.
    knob.mouseDrag (testSupport::mouseEventAt (knob, corner.translated (0.0f, -45.0f), leftButton, 1, corner));
    knob.mouseUp (testSupport::mouseEventAt (knob, corner.translated (0.0f, -45.0f), {}, 1, corner));
    ASSERT_TRUE (routeIs (f.processor, 0, { modSourceLfo1, modDestShift, 0.85f }));

    knob.mouseDown (testSupport::mouseEventAt (knob, corner, leftButton, 2));
    knob.mouseUp (testSupport::mouseEventAt (knob, corner, {}, 2));
    knob.mouseDoubleClick (testSupport::mouseEventAt (knob, corner, {}, 2));
    // The double click clears only the source. The destination and the 0.85 stay behind, and that
    // leftover is what the next drop must not pick up.
    ASSERT_TRUE (routeIs (f.processor, 0, { modSourceNone, modDestShift, 0.85f }));

    f.editor.assignModSource ("lfo2", modDestDryWet);
    EXPECT_TRUE (routeIs (f.processor, 0, { modSourceLfo2, modDestDryWet, 0.25f }));
    EXPECT_DOUBLE_EQ ((double) dryWet.knob.getProperties()[propertyKeys::modAmount], 0.25);
    // The route has moved to the other knob, so the first one must lose its amount property and
    // not keep a stale value.
    EXPECT_FALSE (knob.getProperties().contains (propertyKeys::modAmount));
}

//==============================================================================
namespace
{
/** Runs one audio block between every two writes to a route parameter (and one more by
    `runBlock` after the last), so every state the routes pass through reaches the audio
    thread, and records the slots it applied. A block runs as the next write arrives,
    because the tree's raw values follow a write only after all its listeners ran. */
class BlockAfterEveryRouteWrite : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens to all three parameters of each route. Build it after the starting routes are set,
    // or those writes would be recorded as well.
    explicit BlockAfterEveryRouteWrite (EditorFixture& fixture)
        : f (fixture),
          block (2, f.audio.blockSize)
    {
        for (int route = 0; route < paramIds::numModRoutes; ++route)
            for (const auto* id : { paramIds::modSrc[route], paramIds::modDst[route], paramIds::modAmt[route] })
                f.processor.apvts.getParameter (id)->addListener (this);
    }

    // The parameters belong to the fixture and live on, so without this they would call a
    // destroyed listener on the next write.
    ~BlockAfterEveryRouteWrite() override
    {
        for (int route = 0; route < paramIds::numModRoutes; ++route)
            for (const auto* id : { paramIds::modSrc[route], paramIds::modDst[route], paramIds::modAmt[route] })
                f.processor.apvts.getParameter (id)->removeListener (this);
    }

    // One entry for each block, in the order they ran, holding the slots of all routes.
    std::vector<std::array<Route, paramIds::numModRoutes>> applied;

    void runBlock()
    {
        // The buffer is reused and processBlock writes its output into it, so it is cleared to
        // start each block from silence.
        block.clear();
        juce::MidiBuffer midi;
        f.processor.processBlock (block, midi);

        std::array<Route, paramIds::numModRoutes> slots {};

        // Reads the processor's own slots, not the parameters, because the question is what the
        // block applied.
        for (size_t route = 0; route < slots.size(); ++route)
            slots[route] = { f.processor.modSlots[route].source.load(), f.processor.modSlots[route].destination.load(),
                             f.processor.modSlots[route].amount.load() };

        applied.push_back (slots);
    }

private:
    // Called from inside the write, so the block sees the state left by the write before it. The
    // last write therefore needs the extra runBlock by the caller.
    void parameterValueChanged (int, float) override { runBlock(); }

    void parameterGestureChanged (int, bool) override {}

    // Must stay declared before the buffer: members are initialised in this order, and the
    // buffer's size is read through this reference.
    EditorFixture& f;
    juce::AudioBuffer<float> block;
};
} // namespace

TEST (DraggableChip, NoAudioBlockAppliesAnOldSourceToANewDestinationOrTheReverse)
{
    EditorFixture f;
    StandInKnob shift (f.editor, modDestShift);

    struct Case
    {
        const char* name;
        std::vector<Route> before;
        const char* sourceId;
        int destination;
        // Zero-based index of the route the assignment is expected to take; the others must keep
        // their destinations.
        int changedRoute;
    };

    const Case cases[] {
        { "a fifth source replaces route 4", { { 2, 3, 0.5f }, { 3, 4, 0.3f }, { 8, 5, 0.2f }, { 2, 12, 0.7f } }, "lfo1", modDestShift, 3 },
        { "a route of zero amount moves", { { 2, 3, 0.5f }, { 3, 12, 0.0f }, { 8, 5, 0.2f }, { 2, 6, 0.7f } }, "seq", modDestShift, 1 },
        { "an emptied route is reused", { { 0, 12, 0.9f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } }, "env", modDestShift, 0 },
        { "a free route is taken", { { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f }, { 0, 0, 0.0f } }, "lfo2", modDestShift, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int route = 0; route < paramIds::numModRoutes; ++route)
            setRoute (f.processor, route, c.before[(size_t) route]);

        const auto old = c.before[(size_t) c.changedRoute];
        // Lives for one case only, so its listeners are gone before the next case writes its
        // starting routes.
        BlockAfterEveryRouteWrite recorder (f);
        f.editor.assignModSource (c.sourceId, c.destination);
        recorder.runBlock();

        // Read from the parameters once all writes are done, so it is the state the blocks had to
        // be heading for.
        const auto finalRoute = routeOf (f.processor, c.changedRoute);
        ASSERT_EQ (finalRoute.destination, c.destination);
        ASSERT_FALSE (recorder.applied.empty());

        for (const auto& slots : recorder.applied)
        {
            const auto slot = slots[(size_t) c.changedRoute];

            // Active only as the old route or as the new one.
            const auto inactive = slot.source == modSourceNone;
            const auto oldRoute = slot.source == old.source && slot.destination == old.destination;
            // The new route must also have its final amount, while the old one may appear with
            // any. In the first case { 2, 12 } is old and { 1, 1 } is new, so a block with { 1, 12
            // } or { 2, 1 } fails. In the third, { 3, 1 } still at the leftover 0.9 fails too.
            const auto newRoute = slot.source == finalRoute.source && slot.destination == finalRoute.destination
                               && std::abs (slot.amount - finalRoute.amount) < 1.0e-4f;
            EXPECT_TRUE (inactive || oldRoute || newRoute)
                << "a block applied source " << slot.source << " to destination " << slot.destination << " at " << slot.amount;

            for (int route = 0; route < paramIds::numModRoutes; ++route)
            {
                if (route != c.changedRoute)
                {
                    EXPECT_EQ (slots[(size_t) route].destination, c.before[(size_t) route].destination);
                }
            }
        }

        // Keeps the loop above from passing on inactive slots alone: the last block must have
        // applied the new source.
        EXPECT_EQ (recorder.applied.back()[(size_t) c.changedRoute].source, finalRoute.source);
    }
}
