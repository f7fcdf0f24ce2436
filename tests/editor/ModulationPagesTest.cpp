/*
 * Checks the modulation side of the plugin's editor: the pages numbered 18 to 21 (two LFOs, step
 * sequencer, route matrix) and the footer with its chips and macro knobs. The tests open an editor
 * on a fresh processor, then act on one side, a control, a parameter or a processor field, and
 * read the result on the other. Control changes travel through parameter attachments, partly as
 * posted messages, so the message loop often has to run before a value is read. Whatever the
 * editor's timer updates is awaited with a polling helper instead.
 */
#include "EditorTestSupport.h"

#include "editor/ModMatrixRow.h"
#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"

using testSupport::EditorFixture;
using testSupport::StandInKnob;
using testSupport::plainValue;

namespace
{
/** Runs the message loop until the fade-in of a newly shown page has finished. */
bool letPageSettle()
{
    // The animator belongs to the desktop, so a running animation of any component keeps this
    // waiting. The result tells the caller whether the fade really ended, which is why callers
    // assert it.
    return testSupport::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
}

int visibleStepSliders (const OrvaneEditor& editor)
{
    // Counts the sliders' own visible flags. A flag does not depend on the parents or on a desktop
    // window, so the count also works in an editor that was never put on screen.
    int visible = 0;

    for (const auto& slider : editor.seqStepSliders)
        visible += slider.isVisible() ? 1 : 0;

    return visible;
}
} // namespace

// Walks one table of expected positions, switching pages as the entries demand. Bounds are
// relative to each control's parent and must match to the pixel, so a deliberate layout change has
// to be made here too.
TEST (ModulationPages, ControlsSitWhereTheirPageAndTheFooterPutThem)
{
    EditorFixture f;
    auto& e = f.editor;

    struct Place
    {
        const char* name;
        int page;   // -1: the footer, always placed
        // A reference into the fixture's editor, so an entry reads the live control after the page
        // switch and not a copy from before it.
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    // The numbers follow from a few distances. Matrix rows are 32 pixels apart, so route 4 sits at
    // 413 + 3 * 32 = 509. Macro knobs are 70 apart, so macro 4 starts at 360 + 3 * 70 = 570. An
    // LFO knob's caption begins 4 pixels below it (438 + 72 + 4 = 514), a macro's caption 2 pixels
    // below (606 + 64 + 2 = 672).
    const Place places[] {
        { "LFO 1 display", 18, e.lfo1Display, { 40, 394, 340, 174 } },
        { "LFO 1 rate", 18, e.lfo1RateKnob, { 416, 438, 72, 72 } },
        { "LFO 1 rate caption", 18, e.lfo1RateKnob.caption, { 416, 514, 72, 16 } },
        { "LFO 1 phase", 18, e.lfo1PhaseKnob, { 512, 438, 72, 72 } },
        { "LFO 1 phase caption", 18, e.lfo1PhaseKnob.caption, { 512, 514, 72, 16 } },
        { "LFO 1 shape", 18, e.lfo1ShapeBox, { 608, 465, 96, 24 } },
        { "LFO 1 sync", 18, e.lfo1SyncToggle, { 728, 444, 62, 24 } },
        { "LFO 1 division", 18, e.lfo1SyncDivBox, { 728, 472, 72, 24 } },
        { "LFO 1 unipolar", 18, e.lfo1UniToggle, { 808, 444, 62, 24 } },
        { "LFO 1 song lock", 18, e.lfo1SongToggle, { 808, 472, 62, 24 } },
        { "LFO 2 display", 19, e.lfo2Display, { 40, 394, 340, 174 } },
        { "LFO 2 rate", 19, e.lfo2RateKnob, { 416, 438, 72, 72 } },
        { "LFO 2 phase caption", 19, e.lfo2PhaseKnob.caption, { 512, 514, 72, 16 } },
        { "LFO 2 shape", 19, e.lfo2ShapeBox, { 608, 465, 96, 24 } },
        { "LFO 2 song lock", 19, e.lfo2SongToggle, { 808, 472, 62, 24 } },
        { "route 1 source", 21, e.modMatrixRows[0].source, { 40, 413, 90, 24 } },
        { "route 1 destination", 21, e.modMatrixRows[0].destination, { 136, 413, 95, 24 } },
        { "route 1 amount", 21, e.modMatrixRows[0].amount, { 236, 413, 220, 24 } },
        { "route 4 source", 21, e.modMatrixRows[3].source, { 40, 509, 90, 24 } },
        { "route 4 amount", 21, e.modMatrixRows[3].amount, { 236, 509, 220, 24 } },
        { "LFO 1 chip", -1, e.lfo1Chip, { 10, 600, 100, 26 } },
        { "LFO 2 chip", -1, e.lfo2Chip, { 118, 600, 100, 26 } },
        { "ENV chip", -1, e.envChip, { 226, 600, 100, 26 } },
        { "SEQ chip", -1, e.seqChip, { 10, 632, 100, 26 } },
        { "matrix button", -1, e.matrixButton, { 118, 632, 208, 26 } },
        { "macro 1", -1, e.macro1Knob, { 360, 606, 64, 64 } },
        { "macro 1 caption", -1, e.macro1Knob.caption, { 360, 672, 64, 14 } },
        { "macro 4", -1, e.macro4Knob, { 570, 606, 64, 64 } },
        { "macro 4 caption", -1, e.macro4Knob.caption, { 570, 672, 64, 14 } },
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.name);

        // Footer entries stand last and select nothing, so they are checked while the matrix page,
        // 21, is still open. That also shows that the footer stays visible beside a modulation
        // page.
        if (place.page >= 0)
            e.selectPage (place.page);

        EXPECT_EQ (place.component.getBounds(), place.bounds);
        // Visibility is read without waiting for the fade-in: selecting a page has to set the flag
        // at once, while the opacity may still be rising.
        EXPECT_TRUE (place.component.isVisible());
    }

    // The matrix amount shows its value in an editable box of 40 x 16 to the right.
    const auto& amount = e.modMatrixRows[2].amount;
    EXPECT_EQ (amount.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (amount.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (amount.getTextBoxWidth(), 40);
    EXPECT_EQ (amount.getTextBoxHeight(), 16);
    EXPECT_TRUE (amount.isTextBoxEditable());
}

// Visits the four modulation pages in turn and checks both directions: the controls of the other
// three are hidden, and those of the open page are visible and fully opaque.
TEST (ModulationPages, AModulationPageShowsAloneAndLightsItsChip)
{
    EditorFixture f;
    auto& e = f.editor;

    for (int page = 18; page <= 21; ++page)
    {
        SCOPED_TRACE (page);
        e.selectPage (page);
        // Without this wait the opacity check below could meet a component halfway through its
        // fade, with an alpha under 1.
        ASSERT_TRUE (letPageSettle());

        for (int other = 18; other <= 21; ++other)
        {
            for (auto* component : e.pageComponents[(size_t) other])
            {
                if (other != page)
                {
                    EXPECT_FALSE (component->isVisible()) << "from page " << other;
                }
            }
        }

        for (auto* component : e.pageComponents[(size_t) page])
        {
            const auto* firstStep = &e.seqStepSliders[0];
            const auto stepIndex = dynamic_cast<juce::Slider*> (component) - firstStep;
            // A fresh editor shows 8 steps, so on page 20 the sliders with index 8 to 31 are on
            // their own page and still hidden. They take the opposite check from the rest of the
            // page.
            const auto isStepBeyondCount = page == 20 && stepIndex >= 8 && stepIndex < 32;

            if (isStepBeyondCount)
                EXPECT_FALSE (component->isVisible());
            else
            {
                EXPECT_TRUE (component->isVisible());
                EXPECT_FLOAT_EQ (component->getAlpha(), 1.0f);   // faded in
            }
        }

        // A property that was never set reads as a void value, which converts to false. These
        // checks therefore accept an unlit chip whether it holds false or nothing.
        EXPECT_EQ ((bool) e.lfo1Chip.getProperties()[propertyKeys::active], page == 18);
        EXPECT_EQ ((bool) e.lfo2Chip.getProperties()[propertyKeys::active], page == 19);
        EXPECT_EQ ((bool) e.seqChip.getProperties()[propertyKeys::active], page == 20);
        EXPECT_EQ ((bool) e.matrixButton.getProperties()[propertyKeys::active], page == 21);
        // The envelope chip opens no page of its own, so the property must be absent altogether; a
        // stored false would fail here.
        EXPECT_FALSE (e.envChip.getProperties().contains (propertyKeys::active));
    }

    // Back on an effect page every modulation page control is hidden and no chip is lit.
    e.selectPage (2);

    // The message loop does not run between the page change and this loop, so the hiding has to
    // happen inside selectPage itself and cannot wait for a timer or a fade-out.
    for (int page = 18; page <= 21; ++page)
        for (auto* component : e.pageComponents[(size_t) page])
            EXPECT_FALSE (component->isVisible()) << "page " << page;

    EXPECT_FALSE ((bool) e.lfo1Chip.getProperties()[propertyKeys::active]);
    EXPECT_FALSE ((bool) e.matrixButton.getProperties()[propertyKeys::active]);
}

// Compares the fixed texts first, then the item lists, and finally changes controls and reads the
// parameters behind them. The write cases share one editor, so they use different parameters and
// do not disturb one another.
TEST (ModulationPages, ControlsCarryTheirTextsItemsTooltipsAndParameters)
{
    EditorFixture f;
    auto& e = f.editor;

    struct Tip
    {
        const char* name;
        // The tooltip interface that chips, buttons, knobs and toggles have in common, which lets
        // one table cover all of them.
        juce::SettableTooltipClient& client;
        const char* tooltip;
    };

    // An empty string is an expectation as well: the last two controls must have no tooltip.
    const Tip tips[] {
        { "LFO 1 chip", e.lfo1Chip, "Click: edit LFO 1.\nDrag onto a knob to modulate it." },
        { "LFO 2 chip", e.lfo2Chip, "Click: edit LFO 2.\nDrag onto a knob to modulate it." },
        { "ENV chip", e.envChip, "Envelope follower.\nDrag onto a knob to modulate it from the input level." },
        { "SEQ chip", e.seqChip, "Click: edit the step sequencer.\nDrag onto a knob to modulate it." },
        { "matrix button", e.matrixButton, "Show the mod matrix (all 4 routes)" },
        { "macro 2", e.macro2Knob, "Macro 2 - assign as mod source in the mod matrix" },
        { "macro 4", e.macro4Knob, "Macro 4 - assign as mod source in the mod matrix" },
        { "LFO 2 unipolar", e.lfo2UniToggle, "Unipolar: modulate upward from the value instead of around it" },
        { "LFO 1 song lock", e.lfo1SongToggle, "Song lock: when synced, align the cycle to the host timeline" },
        { "LFO 1 rate", e.lfo1RateKnob, "" },
        { "LFO 1 sync", e.lfo1SyncToggle, "" },
    };

    for (const auto& tip : tips)
        EXPECT_EQ (tip.client.getTooltip(), tip.tooltip) << tip.name;

    // These ids are what a drag hands over. The matrix test below drops \"lfo2\" on a knob and
    // passes \"env\" to assignModSource, so renaming an id on one side breaks the assignment.
    EXPECT_EQ (e.lfo1Chip.sourceId, "lfo1");
    EXPECT_EQ (e.lfo2Chip.sourceId, "lfo2");
    EXPECT_EQ (e.envChip.sourceId, "env");
    EXPECT_EQ (e.seqChip.sourceId, "seq");
    EXPECT_EQ (e.macro3Knob.caption.getText(), "M3");
    EXPECT_EQ (e.lfo2PhaseKnob.caption.getText(), "Phase");
    EXPECT_EQ (e.lfo1RateKnob.getTextValueSuffix(), " Hz");
    // An opaque colour is at least 0xFF000000 as a number, beyond the range of a signed 32-bit
    // int. Comparing as 64-bit integers catches a property that was stored as a negative int.
    EXPECT_EQ ((juce::int64) e.lfo1RateKnob.getProperties()[propertyKeys::accentColour], (juce::int64) paletteGroupTexture.getARGB());
    EXPECT_EQ ((juce::int64) e.macro1Knob.getProperties()[propertyKeys::accentColour], (juce::int64) paletteGroupTexture.getARGB());
    EXPECT_FALSE (e.lfo1PhaseKnob.getProperties().contains (propertyKeys::accentColour));
    EXPECT_EQ (e.seqStepsLabel.getText(), "Steps");
    EXPECT_EQ (e.seqDivLabel.getText(), "Rate");

    // Item lists: the matrix's own short names, the LFO and division combos from their parameters.
    const auto itemsOf = [] (const juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // JUCE keeps item id 0 for \"nothing selected\", so ids have to start at 1. The check
            // does not stop the lambda, since a fatal assertion is not allowed in a function that
            // returns a value.
            EXPECT_EQ (box.getItemId (i), i + 1);
            items.add (box.getItemText (i));
        }

        return items;
    };

    // The reference cast throws if the parameter is not a choice parameter, which fails the test
    // instead of comparing with an empty list. The choices come back as a copy.
    const auto choicesOf = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (*f.processor.apvts.getParameter (id)).choices; };

    // The order matters as much as the texts, because the index of the chosen item becomes the
    // parameter's value; the route 2 case below relies on this with modSourceMacro4.
    EXPECT_EQ (itemsOf (e.modMatrixRows[1].source), juce::StringArray ({ "None", "LFO 1", "LFO 2", "Env", "M1", "M2", "M3", "M4", "Seq" }));
    const auto destinations = itemsOf (e.modMatrixRows[3].destination);
    EXPECT_EQ (destinations.size(), numModDestinations);
    // Indexing the texts with the destination constants ties the list's order to the engine's
    // numbering, so an entry inserted in one of them alone shows up here.
    EXPECT_EQ (destinations[modDestDryWet], "Dry/Wet");
    EXPECT_EQ (destinations[modDestDuckAmount], "Duck Amt");
    EXPECT_EQ (itemsOf (e.lfo1ShapeBox), choicesOf ("lfo1Shape"));
    EXPECT_EQ (itemsOf (e.lfo2SyncDivBox), choicesOf ("lfo2SyncDiv"));
    EXPECT_EQ (itemsOf (e.seqDivBox), choicesOf ("seqDiv"));
    // Item n stands for 4 << n steps: index 0 gives 4 and index 3 gives 32. The sequencer tests
    // below use the same indices as parameter values.
    EXPECT_EQ (itemsOf (e.seqStepsBox), juce::StringArray ({ "4", "8", "16", "32" }));

    // The controls write their parameters.
    struct Write
    {
        const char* name;
        std::function<void()> change;
        const char* parameterId;
        // In the parameter's own units, not the host's 0 to 1: a choice is its index, a toggle is
        // 0 or 1, a route amount can be negative.
        float expected;
    };

    // Toggles and sliders are told to notify synchronously. The combo boxes use JUCE's default,
    // which posts the notification, so their parameters change only when the message loop runs.
    const Write writes[] {
        { "LFO 2 shape", [&] { e.lfo2ShapeBox.setSelectedItemIndex (7); }, "lfo2Shape", 7.0f },
        { "LFO 1 sync", [&] { e.lfo1SyncToggle.setToggleState (true, juce::sendNotificationSync); }, "lfo1Sync", 1.0f },
        { "LFO 1 division", [&] { e.lfo1SyncDivBox.setSelectedItemIndex (6); }, "lfo1SyncDiv", 6.0f },
        { "LFO 2 unipolar", [&] { e.lfo2UniToggle.setToggleState (true, juce::sendNotificationSync); }, "lfo2Uni", 1.0f },
        { "sequencer division", [&] { e.seqDivBox.setSelectedItemIndex (9); }, "seqDiv", 9.0f },
        { "macro 3", [&] { e.macro3Knob.setValue (0.8, juce::sendNotificationSync); }, "macro3", 0.8f },
        { "route 2 source", [&] { e.modMatrixRows[1].source.setSelectedItemIndex (modSourceMacro4); }, "modSrc2", (float) modSourceMacro4 },
        { "route 3 amount", [&] { e.modMatrixRows[2].amount.setValue (-0.5, juce::sendNotificationSync); }, "modAmt3", -0.5f },
    };

    for (const auto& write : writes)
    {
        SCOPED_TRACE (write.name);
        write.change();
        testSupport::deliverPostedMessages();
        // The value was converted to the normalised range and back on its way, so a small rounding
        // error is allowed.
        EXPECT_NEAR (plainValue (f.processor, write.parameterId), write.expected, 1.0e-4f);
    }

    // Macros are sources, never destinations.
    for (auto* macro : { &e.macro1Knob, &e.macro2Knob, &e.macro3Knob, &e.macro4Knob })
        EXPECT_EQ (std::find (e.modTargets.begin(), e.modTargets.end(), macro), e.modTargets.end());
}

// Sets the step count through the parameter and checks the sliders' number, size and wiring, and
// that the two combo boxes move along with the right edge of the sliders.
TEST (ModulationPages, SequencerShowsTheSlidersOfItsStepCountAndTheyWriteTheirSteps)
{
    EditorFixture f;
    auto& e = f.editor;

    struct Case
    {
        int choice;
        int steps;
        int sliderWidth;
        int pitch;
        int stepsLabelX;
        int rateLabelX;
    };

    // The pitch equals 920 / steps rounded down, and a slider is 3 pixels narrower. For 32 steps
    // that is 920 / 32 = 28 and a width of 25. The sliders then end at 40 + 32 * 28 - 3 = 933; the
    // steps label starts 15 pixels further at 948, and the rate label 62 after that at 1010.
    const Case cases[] {
        { 1, 8, 112, 115, 972, 1034 },
        { 3, 32, 25, 28, 948, 1010 },
        { 0, 4, 227, 230, 972, 1034 },
        { 2, 16, 54, 57, 964, 1026 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps);
        testSupport::setParameter (f.processor.apvts, paramIds::seqSteps, (float) c.choice);
        // The page is left and entered again so that the layout is made for the new count.
        // Following a change while the page stays open has its own test below.
        e.selectPage (2);
        e.selectPage (20);

        ASSERT_EQ (visibleStepSliders (e), c.steps);

        for (int step = 0; step < c.steps; ++step)
            EXPECT_EQ (e.seqStepSliders[(size_t) step].getBounds(), juce::Rectangle<int> (40 + c.pitch * step, 394, c.sliderWidth, 174));

        EXPECT_EQ (e.seqStepsLabel.getBounds(), juce::Rectangle<int> (c.stepsLabelX, 461, 55, 14));
        EXPECT_EQ (e.seqStepsBox.getBounds(), juce::Rectangle<int> (c.stepsLabelX, 477, 55, 24));
        EXPECT_EQ (e.seqDivLabel.getBounds(), juce::Rectangle<int> (c.rateLabelX, 461, 70, 14));
        EXPECT_EQ (e.seqDivBox.getBounds(), juce::Rectangle<int> (c.rateLabelX, 477, 70, 24));

        // The first and the last shown step write their own parameters.
        for (const auto step : { 0, c.steps - 1 })
        {
            // Gives every step its own value, from 0.1 for the first to 0.72 for step 32.
            // Neighbours differ by 0.02, far more than the tolerance, so a slider wired to the
            // wrong step is noticed.
            const auto value = 0.1 + 0.02 * step;
            e.seqStepSliders[(size_t) step].setValue (value, juce::sendNotificationSync);
            EXPECT_NEAR (plainValue (f.processor, paramIds::seqStep[step]), value, 1.0e-4) << "step " << step + 1;
        }
    }

    // The steps beyond the count stay hidden after leaving the page and coming back.
    testSupport::setParameter (f.processor.apvts, paramIds::seqSteps, 1.0f);
    e.selectPage (18);
    e.selectPage (20);
    // Counted after the fade has ended, so a slider that the fade-in brought back would be
    // included.
    ASSERT_TRUE (letPageSettle());
    EXPECT_EQ (visibleStepSliders (e), 8);
}

// Changes the count on the open page and waits for the sliders to follow. The choices run 32, 4,
// 16 from an opening count of 8, so the old state can never satisfy the wait.
TEST (ModulationPages, SequencerPageFollowsTheStepCountWhileTheHostIsStopped)
{
    EditorFixture f;
    auto& e = f.editor;
    e.selectPage (20);
    ASSERT_EQ (visibleStepSliders (e), 8);

    // No audio block runs, so the sequencer's own step count stays at 8.
    for (const auto& [choice, steps] : { std::pair { 3, 32 }, std::pair { 0, 4 }, std::pair { 2, 16 } })
    {
        e.seqStepsBox.setSelectedItemIndex (choice);
        // The binding is captured again by name because C++17 does not let a lambda capture a
        // structured binding directly.
        EXPECT_TRUE (testSupport::pumpUntil ([&, steps = steps] { return visibleStepSliders (e) == steps; }, 1000)) << steps;
        // Since this count has not moved, the sliders must have followed the parameter and not the
        // sequencer's running state.
        EXPECT_EQ (f.processor.sequencer.numSteps.load(), 8);
    }
}

// Plays the part of the audio side by writing the sequencer's state directly, then checks the
// track colour of every slider, hidden ones included.
TEST (ModulationPages, ThePlayingStepLightsItsSlider)
{
    EditorFixture f;
    auto& e = f.editor;
    e.selectPage (20);
    auto& sequencer = f.processor.sequencer;
    const auto lit = paletteAccent.brighter (0.6f);

    struct Case
    {
        const char* name;
        // Changes the sequencer's running count only. The parameter keeps its opening value, so
        // the page goes on showing 8 sliders.
        int playingSteps;
        int currentStep;
        int expectedLit;   // -1: none
    };

    // In the last case index 9 is valid for the 32 running steps but lies past the 8 shown, so no
    // slider may light, and slider 7 from the case before has to go dark.
    const Case cases[] {
        { "step 3 of 8", 8, 2, 2 },
        { "the last of 8", 8, 7, 7 },
        { "a step past the shown count never lights", 32, 9, -1 },
    };

    const auto onlyLit = [&] (int litStep)
    {
        for (int step = 0; step < (int) e.seqStepSliders.size(); ++step)
            if (e.seqStepSliders[(size_t) step].findColour (juce::Slider::trackColourId) != (step == litStep ? lit : paletteAccent))
                return false;

        return true;
    };

    // Each case lights another slider than the case before, so the lighting it waits for is
    // the editor timer's answer to that case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The editor's timer runs on this same thread, so it cannot fire between these two writes
        // and see half of a case.
        sequencer.numSteps = c.playingSteps;
        sequencer.currentStep = c.currentStep;
        // The outcome of the wait is not asserted. If it times out, the loop below names each
        // slider with the wrong colour, which says more than a failed wait.
        testSupport::pumpUntil ([&] { return onlyLit (c.expectedLit); });

        for (int step = 0; step < (int) e.seqStepSliders.size(); ++step)
            EXPECT_EQ (e.seqStepSliders[(size_t) step].findColour (juce::Slider::trackColourId), step == c.expectedLit ? lit : paletteAccent)
                << "slider " << step;
    }
}

// Follows one set of routes through the three places that edit them, a drop, the matrix row and
// the amount on a knob, and checks that they agree.
TEST (ModulationPages, MatrixPageEditsTheRoutesTheChipsMake)
{
    EditorFixture f;
    auto& e = f.editor;
    StandInKnob dryWet (e, modDestDryWet);
    StandInKnob shift (e, modDestShift, { 700, 400, 72, 72 });
    e.selectPage (21);

    // A drop shows on the matrix page at once.
    dryWet.knob.itemDropped ({ juce::var ("lfo2"), &e.lfo2Chip, {} });
    testSupport::deliverPostedMessages();
    // The first drop in an empty matrix takes the first route, with a starting amount of 0.25.
    auto& row = e.modMatrixRows[0];
    EXPECT_EQ (row.source.getSelectedItemIndex(), modSourceLfo2);
    EXPECT_EQ (row.destination.getSelectedItemIndex(), modDestDryWet);
    EXPECT_DOUBLE_EQ (row.amount.getValue(), 0.25);

    // A new destination chosen on the page moves the route's amount from one knob to the other.
    row.destination.setSelectedItemIndex (modDestShift);
    testSupport::deliverPostedMessages();
    // A knob without a route loses the property entirely; an amount of zero left behind would fail
    // here.
    EXPECT_FALSE (dryWet.knob.getProperties().contains (propertyKeys::modAmount));
    // 0.25 is exact in binary, so it can be compared exactly. The -0.6 and 0.4 further down are
    // not and need a tolerance.
    EXPECT_DOUBLE_EQ ((double) shift.knob.getProperties()[propertyKeys::modAmount], 0.25);

    // The amount slider and the knob's corner edit the same route.
    row.amount.setValue (-0.6, juce::sendNotificationSync);
    // No posted message is delivered first, so the change has to reach the knob within the
    // slider's own notification.
    EXPECT_NEAR ((double) shift.knob.getProperties()[propertyKeys::modAmount], -0.6, 1.0e-6);

    // A route made on the page takes the next drop of its source on its knob.
    e.modMatrixRows[2].source.setSelectedItemIndex (modSourceEnvelope);
    e.modMatrixRows[2].destination.setSelectedItemIndex (modDestDryWet);
    e.modMatrixRows[2].amount.setValue (0.4, juce::sendNotificationSync);
    testSupport::deliverPostedMessages();
    EXPECT_NEAR ((double) dryWet.knob.getProperties()[propertyKeys::modAmount], 0.4, 1.0e-6);
    // Source and destination already meet in route 3, although route 2 is free. The call must find
    // that route: route 2 stays without a source, and the amount stays 0.4 and does not return to
    // the starting 0.25.
    e.assignModSource ("env", modDestDryWet);
    EXPECT_EQ ((int) plainValue (f.processor, paramIds::modSrc[1]), modSourceNone);
    EXPECT_NEAR (plainValue (f.processor, paramIds::modAmt[2]), 0.4f, 1.0e-4f);
}

TEST (ModulationPages, LfoShapeAgreesAcrossItsComboItsDisplayAndItsChip)
{
    testSupport::ProcessorFixture audio;
    auto& processor = *audio.processor;
    // Set before the editor exists, so the first checks cover what a new editor reads on opening.
    // This is why the test builds the editor by hand.
    testSupport::setParameter (processor.apvts, "lfo1Shape", 5.0f);
    testSupport::setParameter (processor.apvts, "lfo2Shape", 8.0f);

    std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditorIfNeeded());
    auto& e = dynamic_cast<OrvaneEditor&> (*owned);

    EXPECT_EQ (e.lfo1ShapeBox.getSelectedItemIndex(), 5);
    EXPECT_EQ (e.lfo1Display.shape, 5);
    EXPECT_EQ (e.lfo2Display.shape, 8);

    e.lfo1ShapeBox.setSelectedItemIndex (2);
    testSupport::deliverPostedMessages();
    EXPECT_EQ (e.lfo1Display.shape, 2);
    EXPECT_NEAR (plainValue (processor, "lfo1Shape"), 2.0f, 1.0e-4f);

    // A change from the host reaches the display too.
    testSupport::setParameter (processor.apvts, "lfo2Shape", 1.0f);
    // Polled, not read at once, because the test does not depend on which message brings a host
    // change to the display.
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return e.lfo2Display.shape == 1; }));

    // The timer moves both markers, also while their page is hidden.
    e.selectPage (18);
    // No audio block runs in this test, so nothing overwrites these phases before the timer has
    // read them.
    processor.lfo1DisplayPhase = 0.4f;
    processor.lfo2DisplayPhase = 0.7f;
    // The exact comparison works because the display must receive the very same float, with no
    // arithmetic on the way.
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return e.lfo1Display.phase == 0.4f && e.lfo2Display.phase == 0.7f; }));

    // The editor refers to the processor, so it has to go first.
    testSupport::closeEditor (processor, owned);
}

TEST (ModulationPages, EveryDestinationIsTheKnobOfItsParameterOnItsPage)
{
    EditorFixture f;
    auto& e = f.editor;

    // The destination number indexes both the engine's table and the editor's list of knobs, so
    // the two must keep the same order. The walk begins at 1.
    for (int destination = 1; destination < numModDestinations; ++destination)
    {
        const juce::String paramId = getModDestinationInfo (destination).parameterId;
        SCOPED_TRACE (paramId.toStdString());

        auto* knob = e.modTargets[(size_t) destination];
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob, e.knobFor (paramId));

        // The registered knob is the one that moves its parameter.
        auto* parameter = f.processor.apvts.getParameter (paramId);
        ASSERT_NE (parameter, nullptr);
        // Sends a normalised value as a host would: 0.75 of the range, whatever the parameter's
        // units are.
        parameter->setValueNotifyingHost (0.75f);
        testSupport::deliverPostedMessages();
        // The knob holds plain units, so its value is converted back. The tolerance leaves room
        // for stepped parameters: with 25 steps the rounding is at most half a step, 0.5 / 25 =
        // 0.02.
        EXPECT_NEAR (parameter->convertTo0to1 ((float) knob->getValue()), 0.75f, 0.02f);
    }

    // A drop onto a real effect knob makes its route.
    e.assignModSource ("lfo1", modDestDryWet);
    EXPECT_NEAR (plainValue (f.processor, paramIds::modSrc[0]), (float) modSourceLfo1, 1.0e-6f);
    EXPECT_NEAR (plainValue (f.processor, paramIds::modDst[0]), (float) modDestDryWet, 1.0e-6f);
}
