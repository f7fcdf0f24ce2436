/*
 * Drives the editor in-process and checks its effect pages: which controls a page shows and where,
 * how they fade in, how they follow their parameters, what they draw and which texts they show and
 * accept. The expectations live in hand-written tables at the top (placements, knobs, dots and the
 * section of each page), which the tests loop over. Those tables point into a live editor, so a
 * test opens the editor first and builds its tables from it. Changes then travel either from a
 * control to its parameter or from the parameter back, with the message queue pumped before a
 * result that arrives through it is read. Effect pages are numbered from 0, and that number
 * indexes the dot table, the section table and the editor's own tabs alike.
 */
#include "EditorTestSupport.h"

#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"

using testSupport::EditorFixture;
using Knob = OrvaneEditor::EditableSlider;

namespace
{
// One expected position. The component belongs to the editor, so a list of these must not be used
// after that editor is gone.
struct Placement
{
    // Serves only as trace text, so that a failure inside the loops tells which control it was.
    std::string name;
    juce::Component* component;
    juce::Rectangle<int> bounds;
};

using Placements = std::vector<Placement>;

/** A knob of an effect page at x, with its caption under it. */
void addKnob (Placements& list, const std::string& name, Knob& knob, int x)
{
    // Only x varies, because knobs on the effect pages share one row. The knob ends at 438 + 72 =
    // 510 and its caption starts at 514, leaving a gap of 4 pixels.
    list.push_back ({ name, &knob, { x, 438, 72, 72 } });
    list.push_back ({ name + " caption", &knob.caption, { x, 514, 72, 16 } });
}

/** Every control of the five sections and where it stands while its section shows. */
std::array<Placements, 5> sectionPlacements (OrvaneEditor& e)
{
    // The index is the section number that sectionOfPage yields, so the order of these five blocks
    // and that table must change together.
    std::array<Placements, 5> s;

    // A dot's bounds span its effect's group of controls with 10 pixels to spare on each side. The
    // harmonizer's knobs run from 887 to 975 + 72 = 1047, so its dot starts at 877 and is 180
    // wide, ending at 1057. Groups in a section stand at equal gaps, here 157 pixels (the looper
    // ends at 184, freeze starts at 341), so a wider group means new numbers for its neighbours
    // too.
    s[0] = { { "looper dot", &e.looperDot, { 92, 380, 92, 18 } },
             { "freeze dot", &e.freezeDot, { 341, 380, 130, 18 } },
             { "freeze mode label", &e.freezeModeLabel, { 351, 446, 110, 12 } },
             { "freeze mode", &e.freezeModeBox, { 351, 462, 110, 24 } },
             { "shift dot", &e.shiftDot, { 628, 380, 92, 18 } },
             { "harmonizer dot", &e.harmonizerDot, { 877, 380, 180, 18 } } };
    // Bare x values are enough here: a lone knob sits 10 pixels inside its dot, and a second knob
    // of the same effect follows 88 pixels on (72 wide plus a gap of 16), as 887 and 975 do.
    addKnob (s[0], "looperSpeed", e.looperSpeedKnob, 102);
    addKnob (s[0], "shiftSemitones", e.shiftSemitonesKnob, 638);
    addKnob (s[0], "harmonizerInterval", e.harmonizerIntervalKnob, 887);
    addKnob (s[0], "harmonizerMix", e.harmonizerMixKnob, 975);

    s[1] = { { "blur dot", &e.blurDot, { 86, 380, 92, 18 } },
             { "morph dot", &e.morphDot, { 322, 380, 92, 18 } },
             { "scramble dot", &e.scrambleDot, { 558, 380, 180, 18 } },
             { "filter dot", &e.filterDot, { 882, 380, 180, 18 } } };
    addKnob (s[1], "blurDecay", e.blurDecayKnob, 96);
    addKnob (s[1], "morphAmount", e.morphAmountKnob, 332);
    addKnob (s[1], "scrambleAmount", e.scrambleAmountKnob, 568);
    addKnob (s[1], "scrambleSeed", e.scrambleSeedKnob, 656);
    addKnob (s[1], "filterLowCut", e.filterLowCutKnob, 892);
    addKnob (s[1], "filterHighCut", e.filterHighCutKnob, 980);

    s[2] = { { "delay dot", &e.delayDot, { 97, 380, 432, 18 } },
             { "delay sync", &e.delaySyncToggle, { 459, 446, 60, 24 } },
             { "delay division", &e.delaySyncDivBox, { 459, 476, 60, 24 } },
             { "reverb dot", &e.reverbDot, { 696, 380, 356, 18 } } };
    addKnob (s[2], "delayTime", e.delayTimeKnob, 107);
    addKnob (s[2], "delayCurve", e.delayCurveKnob, 195);
    addKnob (s[2], "delayFeedback", e.delayFeedbackKnob, 283);
    addKnob (s[2], "delayMix", e.delayMixKnob, 371);
    addKnob (s[2], "reverbDecay", e.reverbDecayKnob, 706);
    addKnob (s[2], "reverbDiffusion", e.reverbDiffusionKnob, 794);
    addKnob (s[2], "reverbPreDelay", e.reverbPreDelayKnob, 882);
    addKnob (s[2], "reverbMix", e.reverbMixKnob, 970);

    s[3] = { { "gate dot", &e.gateDot, { 97, 380, 92, 18 } },
             { "compress dot", &e.compressDot, { 355, 380, 180, 18 } },
             { "tilt dot", &e.tiltDot, { 701, 380, 92, 18 } },
             { "formant dot", &e.formantDot, { 959, 380, 92, 18 } } };
    addKnob (s[3], "gateThreshold", e.gateThresholdKnob, 107);
    addKnob (s[3], "compressThreshold", e.compressThresholdKnob, 365);
    addKnob (s[3], "compressRatio", e.compressRatioKnob, 453);
    addKnob (s[3], "tiltAmount", e.tiltAmountKnob, 711);
    addKnob (s[3], "formantShift", e.formantShiftKnob, 969);

    s[4] = { { "stereo dot", &e.stereoDot, { 59, 380, 198, 18 } },
             { "stereo mode", &e.stereoModeBox, { 157, 462, 90, 24 } },
             { "ducker dot", &e.duckerDot, { 348, 380, 268, 18 } },
             { "cross-synthesis dot", &e.crossSynthDot, { 707, 380, 198, 18 } },
             { "cross-synthesis mode", &e.crossSynthModeBox, { 805, 462, 90, 24 } },
             { "ring mod dot", &e.ringModDot, { 996, 380, 92, 18 } } };
    addKnob (s[4], "stereoWidth", e.stereoWidthKnob, 69);
    addKnob (s[4], "duckerAmount", e.duckerAmountKnob, 358);
    addKnob (s[4], "duckerThreshold", e.duckerThresholdKnob, 446);
    addKnob (s[4], "duckerRelease", e.duckerReleaseKnob, 534);
    addKnob (s[4], "crossSynthBlend", e.crossSynthBlendKnob, 717);
    addKnob (s[4], "ringModFreq", e.ringModFreqKnob, 1006);

    return s;
}

// Kept apart from the sections because these controls must be visible on every page, including
// those beyond the effect pages.
Placements footerPlacements (OrvaneEditor& e)
{
    // Written out rather than built with addKnob, whose row does not fit: a footer knob ends at
    // 606 + 72 = 678, its caption starts 2 pixels lower at 680 and is 14 high instead of 16.
    return { { "dryWet", &e.dryWetKnob, { 690, 606, 72, 72 } },
             { "dryWet caption", &e.dryWetKnob.caption, { 690, 680, 72, 14 } },
             { "outputGain", &e.outputGainKnob, { 770, 606, 72, 72 } },
             { "outputGain caption", &e.outputGainKnob.caption, { 770, 680, 72, 14 } },
             { "FFT size label", &e.fftSizeLabel, { 862, 620, 60, 14 } },
             { "FFT size", &e.fftSizeBox, { 862, 636, 60, 24 } },
             { "Note>Shift", &e.midiNoteToShiftToggle, { 934, 620, 100, 24 } },
             { "Note>Freeze", &e.midiFreezeToggleToggle, { 934, 648, 100, 24 } } };
}

/** The section each effect page belongs to. */
constexpr int sectionOfPage[OrvaneEditor::numEffectPages] { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4 };

/** Every knob of the effect pages and the footer, its parameter, caption and accent (none for the footer's). */
struct KnobEntry
{
    const char* paramId;
    // A reference into the editor, so the table is valid only as long as the editor it was built
    // from.
    Knob& knob;
    const char* caption;
    // When empty, the knob must carry no accent property at all and is expected to draw in
    // paletteAccent.
    std::optional<juce::Colour> accent;
};

// The tests only walk through this table and never index it, so the order of its rows is free. The
// accent goes with the effect and not with the section: blurDecay stands in section 1 among
// texture knobs but has the delay colour, and formantShift stands in section 3 with the pitch
// colour.
std::vector<KnobEntry> knobTable (OrvaneEditor& e)
{
    return {
        { "dryWet", e.dryWetKnob, "Dry/Wet", {} },
        { "outputGain", e.outputGainKnob, "Output", {} },
        { "looperSpeed", e.looperSpeedKnob, "Speed", paletteGroupCapture },
        { "shiftSemitones", e.shiftSemitonesKnob, "Shift (st)", paletteGroupPitch },
        { "harmonizerInterval", e.harmonizerIntervalKnob, "Interval", paletteGroupPitch },
        { "harmonizerMix", e.harmonizerMixKnob, "Mix", paletteGroupPitch },
        { "blurDecay", e.blurDecayKnob, "Blur", paletteGroupDelay },
        { "morphAmount", e.morphAmountKnob, "Morph", paletteGroupTexture },
        { "scrambleAmount", e.scrambleAmountKnob, "Amount", paletteGroupTexture },
        { "scrambleSeed", e.scrambleSeedKnob, "Seed", paletteGroupTexture },
        { "filterLowCut", e.filterLowCutKnob, "Low Cut", paletteGroupTexture },
        { "filterHighCut", e.filterHighCutKnob, "High Cut", paletteGroupTexture },
        { "delayTime", e.delayTimeKnob, "Time", paletteGroupDelay },
        { "delayCurve", e.delayCurveKnob, "Curve", paletteGroupDelay },
        { "delayFeedback", e.delayFeedbackKnob, "Feedback", paletteGroupDelay },
        { "delayMix", e.delayMixKnob, "Mix", paletteGroupDelay },
        { "reverbDecay", e.reverbDecayKnob, "Decay", paletteGroupDelay },
        { "reverbDiffusion", e.reverbDiffusionKnob, "Diffusion", paletteGroupDelay },
        { "reverbPreDelay", e.reverbPreDelayKnob, "Pre-Dly", paletteGroupDelay },
        { "reverbMix", e.reverbMixKnob, "Mix", paletteGroupDelay },
        { "gateThreshold", e.gateThresholdKnob, "Gate (dB)", paletteGroupDynamics },
        { "compressThreshold", e.compressThresholdKnob, "Thresh", paletteGroupDynamics },
        { "compressRatio", e.compressRatioKnob, "Ratio", paletteGroupDynamics },
        { "tiltAmount", e.tiltAmountKnob, "Tilt", paletteGroupDynamics },
        { "formantShift", e.formantShiftKnob, "Shift", paletteGroupPitch },
        { "stereoWidth", e.stereoWidthKnob, "Width", paletteGroupStereo },
        { "duckerAmount", e.duckerAmountKnob, "Amount", paletteGroupDynamics },
        { "duckerThreshold", e.duckerThresholdKnob, "Thresh", paletteGroupDynamics },
        { "duckerRelease", e.duckerReleaseKnob, "Release", paletteGroupDynamics },
        { "crossSynthBlend", e.crossSynthBlendKnob, "Blend", paletteGroupTexture },
        { "ringModFreq", e.ringModFreqKnob, "Freq", paletteGroupPitch },
    };
}

/** The bypass dots by page, with their switches. */
struct DotEntry
{
    const char* paramId;
    BypassDot& dot;
};

// Row n must be the dot of effect page n. The bypass test uses one index for this table, the
// editor's tabs and sectionOfPage, so a row out of order would compare a dot with another effect's
// name and colour.
std::vector<DotEntry> dotTable (OrvaneEditor& e)
{
    return { { "looperActive", e.looperDot }, { "freezeActive", e.freezeDot }, { "shiftEnable", e.shiftDot },
             { "harmonizerEnable", e.harmonizerDot }, { "blurEnable", e.blurDot }, { "morphEnable", e.morphDot },
             { "scrambleEnable", e.scrambleDot }, { "filterEnable", e.filterDot }, { "delayEnable", e.delayDot },
             { "reverbEnable", e.reverbDot }, { "gateEnable", e.gateDot }, { "compressEnable", e.compressDot },
             { "tiltEnable", e.tiltDot }, { "formantEnable", e.formantDot }, { "stereoEnable", e.stereoDot },
             { "duckerEnable", e.duckerDot }, { "crossSynthEnable", e.crossSynthDot }, { "ringModEnable", e.ringModDot } };
}

// Returns a reference, so it cannot use the ASSERT macros, which need a function returning void.
// An unknown ID throws instead, with the ID as its message, and the test fails there rather than
// on a null pointer.
juce::RangedAudioParameter& parameter (OrvaneProcessor& processor, const char* paramId)
{
    auto* p = processor.apvts.getParameter (paramId);

    if (p == nullptr)
        throw std::invalid_argument (paramId);

    return *p;
}

/** Selects a page and waits until its controls have faded in. */
void selectAndSettle (OrvaneEditor& editor, int page)
{
    // The selection starts the fade, so it has to come before the wait. The wait watches the
    // desktop's shared animator as a whole rather than one control, because callers count pixels
    // in several controls, and colours are still blended with the background halfway through a
    // fade.
    editor.selectPage (page);
    testSupport::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 2000);
}
} // namespace

// Visits the pages in order and after each selection looks at the controls of all five sections,
// so a control left over from the previous page fails just as a missing one does.
TEST (EffectPages, EachPageShowsItsWholeSectionAtItsPlacesAndNothingElse)
{
    EditorFixture f;
    // These lists hold pointers into f.editor, which is why the fixture is declared first and so
    // destroyed last.
    const auto sections = sectionPlacements (f.editor);
    const auto footer = footerPlacements (f.editor);

    // Takes the number of the section that should be on show. With -1 no section matches, so every
    // section control must be hidden while the footer is still checked.
    const auto expectShown = [&] (int shownSection)
    {
        for (int section = 0; section < (int) sections.size(); ++section)
        {
            for (const auto& placement : sections[(size_t) section])
            {
                SCOPED_TRACE (placement.name);
                EXPECT_EQ (placement.component->isVisible(), section == shownSection);

                // Bounds are compared only for the section on show. Where a hidden control stands
                // is left open.
                if (section == shownSection)
                {
                    EXPECT_EQ (placement.component->getBounds(), placement.bounds);
                }
            }
        }

        for (const auto& placement : footer)
        {
            SCOPED_TRACE (placement.name);
            EXPECT_TRUE (placement.component->isVisible());
            EXPECT_EQ (placement.component->getBounds(), placement.bounds);
        }
    };

    {
        SCOPED_TRACE ("as opened, on the FREEZE page");
        // Runs before the first selectPage call, so opening the editor must by itself show the
        // right section.
        expectShown (0);
    }

    for (int page = 0; page < OrvaneEditor::numPages; ++page)
    {
        SCOPED_TRACE ("page " + std::to_string (page));
        f.editor.selectPage (page);
        // The range check comes first because sectionOfPage has entries for the effect pages only.
        expectShown (page < OrvaneEditor::numEffectPages ? sectionOfPage[page] : -1);
    }
}

// Looks at a control straight after the selection and again when its animation is over. The fade
// may change its opacity but not its position.
TEST (EffectPages, SelectedControlsFadeInWhereTheyStand)
{
    EditorFixture f;
    auto& animator = juce::Desktop::getInstance().getAnimator();

    struct Case
    {
        const char* name;
        int page;
        juce::Component& control;
    };

    // The cases build on each other. The second selects page 9 while it is already the current
    // page, so selecting a page again must start the fade anew. The third picks page 14 but
    // watches a control of another effect in the same section, as the whole section fades
    // together.
    const Case cases[] {
        { "a knob of the page", 9, f.editor.reverbMixKnob },
        { "a dot of the section", 9, f.editor.delayDot },
        { "a combo box of a neighbour page", 14, f.editor.crossSynthModeBox },
        { "back to the opening section", 1, f.editor.looperSpeedKnob.caption },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.editor.selectPage (c.page);
        // Taken before the fade and compared after it, to catch an animation that also moves the
        // control.
        const auto bounds = c.control.getBounds();

        EXPECT_TRUE (c.control.isVisible());
        // Nothing has pumped messages since selectPage, so the animator's timer has not run and
        // the control must still be fully transparent, although it already counts as visible.
        EXPECT_FLOAT_EQ (c.control.getAlpha(), 0.0f);
        EXPECT_TRUE (animator.isAnimating (&c.control));

        // 150 ms, on the animator's timer.
        EXPECT_TRUE (testSupport::pumpUntil ([&] { return ! animator.isAnimating (&c.control); }, 1000));
        EXPECT_FLOAT_EQ (c.control.getAlpha(), 1.0f);
        EXPECT_EQ (c.control.getBounds(), bounds);
    }
}

// Works through knobs, combo boxes and buttons in turn. Each is first changed as a user would
// change it, with a synchronous notification so that the parameter can be read at once, and then
// its parameter is moved as a host would move it.
TEST (EffectPages, EveryControlFollowsItsParameterBothWays)
{
    EditorFixture f;
    auto& processor = f.processor;

    for (const auto& entry : knobTable (f.editor))
    {
        SCOPED_TRACE (entry.paramId);
        auto& p = parameter (processor, entry.paramId);
        auto& knob = entry.knob;

        // The user turns the knob: the parameter follows.
        knob.setValue (p.convertFrom0to1 (0.8f), juce::sendNotificationSync);
        // The tolerance leaves room for a value that is rounded to a step on its way to the
        // parameter.
        EXPECT_NEAR (p.getValue(), 0.8f, 0.02f);
        // The tolerance is a thousandth of the knob's span, since the ranges differ widely: a span
        // of 100 units allows a difference of 0.1.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), knob.getValue(), 1.0e-3 * (knob.getMaximum() - knob.getMinimum()));

        // The host moves the parameter: the knob follows.
        p.setValueNotifyingHost (0.15f);
        testSupport::deliverPostedMessages();
        EXPECT_NEAR (knob.getValue(), p.convertFrom0to1 (p.getValue()), 1.0e-3 * (knob.getMaximum() - knob.getMinimum()));
        // Equal plain values do not prove equal scales. The knob must also stand at the same
        // fraction of its travel as the parameter, which fails if the two ranges are skewed
        // differently.
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.15, 0.02);
    }

    struct ComboEntry
    {
        const char* paramId;
        juce::ComboBox& box;
        int numItems;
    };

    const ComboEntry combos[] {
        { "fftSize", f.editor.fftSizeBox, 3 },
        { "freezeMode", f.editor.freezeModeBox, 4 },
        { "delaySyncDiv", f.editor.delaySyncDivBox, 10 },
        { "stereoMode", f.editor.stereoModeBox, 2 },
        { "crossSynthMode", f.editor.crossSynthModeBox, 2 },
    };

    // The default frame size, choice index 1, is item ID 2.
    EXPECT_EQ (f.editor.fftSizeBox.getSelectedId(), 2);
    EXPECT_EQ (f.editor.fftSizeBox.getText(), "2048");

    for (const auto& c : combos)
    {
        SCOPED_TRACE (c.paramId);
        auto& p = parameter (processor, c.paramId);
        // A wrong count ends the test here, because the steps below derive the last item's index
        // from it.
        ASSERT_EQ (c.box.getNumItems(), c.numItems);

        // Picks the last item, which an offset between item index and choice index would miss: for
        // delaySyncDiv, item 9 of 0 to 9 must give choice 9.
        c.box.setSelectedItemIndex (c.numItems - 1, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (p.convertFrom0to1 (p.getValue())), c.numItems - 1);

        // Goes to choice 0, which is item ID 1. In a JUCE combo box an ID of 0 means that nothing
        // is selected, hence the shift by one.
        p.setValueNotifyingHost (p.convertTo0to1 (0.0f));
        testSupport::deliverPostedMessages();
        EXPECT_EQ (c.box.getSelectedId(), 1);   // item ID = choice index + 1
    }

    struct ButtonEntry
    {
        const char* paramId;
        juce::Button& button;
    };

    std::vector<ButtonEntry> buttons { { "delaySync", f.editor.delaySyncToggle },
                                       { "midiNoteToShift", f.editor.midiNoteToShiftToggle },
                                       { "midiFreezeToggle", f.editor.midiFreezeToggleToggle } };

    // The bypass dots are buttons as well, so they go through the same round trip as the three
    // toggles.
    for (const auto& dot : dotTable (f.editor))
        buttons.push_back ({ dot.paramId, dot.dot });

    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.paramId);
        auto& p = parameter (processor, b.paramId);
        // Read rather than assumed, so the loop works for switches that start on as well as for
        // those that start off.
        const auto wasOn = p.getValue() > 0.5f;
        ASSERT_EQ (b.button.getToggleState(), wasOn);

        b.button.setToggleState (! wasOn, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue() > 0.5f, ! wasOn);

        // Moves back to the starting state, so the button has to change a second time, now because
        // of its parameter.
        p.setValueNotifyingHost (wasOn ? 1.0f : 0.0f);
        testSupport::deliverPostedMessages();
        EXPECT_EQ (b.button.getToggleState(), wasOn);
    }
}

// Compares the state of all effect switches before and after each click, so a dot wired to a
// second effect shows up as well as one that does nothing. Clicked switches are not reset, so the
// state is read afresh on each pass.
TEST (EffectPages, EachBypassDotSwitchesOnlyItsOwnEffectAndLightsWhenOn)
{
    EditorFixture f;
    const auto dots = dotTable (f.editor);

    const auto enableStates = [&]
    {
        std::vector<bool> states;

        for (const auto& d : dots)
            states.push_back (parameter (f.processor, d.paramId).getValue() > 0.5f);

        return states;
    };

    for (int page = 0; page < OrvaneEditor::numEffectPages; ++page)
    {
        SCOPED_TRACE (dots[(size_t) page].paramId);
        auto& dot = dots[(size_t) page].dot;
        const auto& tab = f.editor.effectTabs[(size_t) page];

        EXPECT_EQ (dot.getButtonText(), tab.name);
        EXPECT_EQ (dot.colour, tab.colour);

        // Only the switches that need explaining carry a tip.
        const juce::String paramId (dots[(size_t) page].paramId);
        // Comparing the two truth values fails for a missing tip as well as for a surplus one.
        EXPECT_EQ (dot.getTooltip().isNotEmpty(), paramId == "freezeActive" || paramId == "duckerEnable" || paramId == "crossSynthEnable");

        // A section shows the dots of all its effects, so a new page is selected only where the
        // section changes: at pages 0, 4, 8, 10 and 14. The test for page 0 comes first and keeps
        // the index page - 1 from going below zero.
        if (page == 0 || sectionOfPage[page] != sectionOfPage[page - 1])
            selectAndSettle (f.editor, page);

        ASSERT_TRUE (dot.isVisible());
        const auto litPixels = [&]
        {
            // Takes a new snapshot on each call, so the counts before and after the click come
            // from different pictures. Only the dot's own bounds are searched, because neighbours
            // may share its colour.
            return testSupport::countPixelsNear (f.snapshot(), dot.getBounds(), tab.colour, 20);
        };

        auto expected = enableStates();
        const bool wasOn = expected[(size_t) page];
        const auto pixelsBefore = litPixels();

        // triggerClick only posts the click, so the switch has not moved until the queue is
        // delivered.
        dot.triggerClick();
        testSupport::deliverPostedMessages();
        expected[(size_t) page] = ! wasOn;
        EXPECT_EQ (enableStates(), expected);

        // The dot and the name light in the module's colour when on, and not at all when off.
        const auto pixelsAfter = litPixels();
        // The lit picture is the earlier one if the switch started on and the later one if it
        // started off. Both lines choose accordingly, so the lit state needs at least 40 pixels
        // and the dark state none.
        EXPECT_GE (wasOn ? pixelsBefore : pixelsAfter, 40);
        EXPECT_EQ (wasOn ? pixelsAfter : pixelsBefore, 0);
    }
}

// Checks the accent twice: as the property stored on each knob, and as pixels in a picture of each
// section.
TEST (EffectPages, EachSectionDrawsItsKnobsInTheirColoursAndTheirCaptions)
{
    EditorFixture f;
    const auto knobs = knobTable (f.editor);

    // Knobs past a tenth of their travel draw their value arc.
    for (const auto& entry : knobs)
        parameter (f.processor, entry.paramId).setValueNotifyingHost (0.6f);

    for (const auto& entry : knobs)
    {
        SCOPED_TRACE (entry.paramId);
        const auto& properties = entry.knob.getProperties();

        if (entry.accent.has_value())
        {
            ASSERT_TRUE (properties.contains (propertyKeys::accentColour));
            // An opaque ARGB value does not fit a signed 32-bit integer (0xFF000000 is
            // 4278190080), so both sides are compared as 64-bit numbers.
            EXPECT_EQ ((juce::int64) properties[propertyKeys::accentColour], (juce::int64) entry.accent->getARGB());
        }
        else
        {
            EXPECT_FALSE (properties.contains (propertyKeys::accentColour));
        }
    }

    // The first page of each section according to sectionOfPage. One page is enough, because it
    // shows the whole section.
    for (const int firstPage : { 0, 4, 8, 10, 14 })
    {
        SCOPED_TRACE ("section of page " + std::to_string (firstPage));
        selectAndSettle (f.editor, firstPage);
        const auto image = f.snapshot();

        for (const auto& entry : knobs)
        {
            // Knobs of the other sections are skipped here. The footer's two are visible each time
            // and so are measured in all five pictures.
            if (! entry.knob.isVisible())
                continue;

            SCOPED_TRACE (entry.paramId);
            const auto colour = entry.accent.value_or (paletteAccent);
            EXPECT_GE (testSupport::countPixelsNear (image, entry.knob.getBounds(), colour, 16), 150);
            EXPECT_GE (testSupport::countDetailPixels (image, entry.knob.caption.getBounds()), 20);
        }
    }
}

TEST (EffectPages, KnobsReturnToTheirParametersDefaultOnDoubleClickOrAltClick)
{
    EditorFixture f;

    for (const auto& entry : knobTable (f.editor))
    {
        SCOPED_TRACE (entry.paramId);
        EXPECT_TRUE (entry.knob.isDoubleClickReturnEnabled());
        // Both sides are plain values in the parameter's own unit, not positions between 0 and 1.
        EXPECT_NEAR (entry.knob.getDoubleClickReturnValue(), testSupport::defaultPlainValue (f.processor, entry.paramId), 1.0e-6);
    }

    // Output gain's default (0 dB) is not the middle of its range.
    auto& knob = f.editor.outputGainKnob;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();

    struct Case
    {
        const char* name;
        std::function<void()> gesture;
    };

    const Case cases[] {
        { "double click", [&]
          {
              knob.mouseDoubleClick (testSupport::mouseEventAt (knob, centre, juce::ModifierKeys::leftButtonModifier, 2));
          } },
        { "alt click", [&]
          {
              const juce::ModifierKeys altLeft (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
              // The press carries both alt and the left button. The release below carries alt
              // alone, as the button is no longer down by then.
              knob.mouseDown (testSupport::mouseEventAt (knob, centre, altLeft, 1));
              knob.mouseUp (testSupport::mouseEventAt (knob, centre, juce::ModifierKeys::altModifier, 1));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Moves the gain well away from its default first, and the ASSERT below confirms that the
        // knob followed. Otherwise a gesture that does nothing would pass.
        testSupport::setParameter (f.processor.apvts, paramIds::outputGain, -30.0f);
        testSupport::deliverPostedMessages();
        ASSERT_NEAR (knob.getValue(), -30.0, 0.05);

        c.gesture();
        testSupport::deliverPostedMessages();
        EXPECT_NEAR (knob.getValue(), 0.0, 1.0e-6);
        EXPECT_NEAR (testSupport::plainValue (f.processor, paramIds::outputGain), 0.0f, 1.0e-4f);
    }
}

// Checks both directions of the knobs' text conversion. At this rate and frame size a hop is 512
// samples, or 10.67 ms, and times derive from it: the delay's full travel is 255 hops, or 2720 ms,
// and the pre-delay's is 8 hops, or 85.3 ms.
TEST (EffectPages, KnobsShowAndReadTheirValuesInTheirUnits)
{
    EditorFixture f;   // 48 kHz, frame 2048: a hop is 32/3 ms
    auto& e = f.editor;

    struct TextCase
    {
        const char* name;
        Knob& knob;
        double value;
        const char* expected;
    };

    // The delay's 0.3 gives 0.3 * 2720 = 816 ms. Frequencies keep three significant digits and
    // change unit at 1000 Hz at the latest: 440 stays in Hz, 1000 becomes 1.00 kHz and 12345
    // becomes 12.3 kHz.
    const TextCase texts[] {
        { "delay", e.delayTimeKnob, 0.3, "816 ms" },
        { "pre-delay", e.reverbPreDelayKnob, 1.0, "85.3 ms" },
        { "decay", e.reverbDecayKnob, 0.5, "7.65 s" },
        { "low cut", e.filterLowCutKnob, 1000.0, "1.00 kHz" },
        { "high cut", e.filterHighCutKnob, 12345.0, "12.3 kHz" },
        { "ring mod", e.ringModFreqKnob, 440.0, "440 Hz" },
        { "ratio", e.compressRatioKnob, 4.0, "1:4" },
        { "output gain", e.outputGainKnob, -6.0, "-6.0 dB" },
        { "shift", e.shiftSemitonesKnob, 12.0, "12.00 st" },
        { "ducker release", e.duckerReleaseKnob, 0.3, "0.30 s" },
    };

    for (const auto& c : texts)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.knob.getTextFromValue (c.value), juce::String (c.expected));
    }

    // Typed text: units as written, a bare number in the unit on show.
    e.delayTimeKnob.setValue (0.3);
    EXPECT_NEAR (e.delayTimeKnob.getValueFromText ("30"), 30.0 / 2720.0, 1.0e-9);
    EXPECT_NEAR (e.delayTimeKnob.getValueFromText ("1.36 s"), 0.5, 1.0e-9);
    EXPECT_NEAR (e.reverbPreDelayKnob.getValueFromText ("30"), 30.0 / (8.0 * 32.0 / 3.0), 1.0e-9);
    EXPECT_NEAR (e.filterLowCutKnob.getValueFromText ("0.5k"), 500.0, 1.0e-9);

    // Text with no number leaves every knob where it is. Every knob carries its caption and a tip.
    for (const auto& entry : knobTable (e))
    {
        SCOPED_TRACE (entry.paramId);
        EXPECT_EQ (entry.knob.caption.getText(), juce::String (entry.caption));
        EXPECT_EQ (entry.knob.getName(), juce::String (entry.caption));
        EXPECT_TRUE (entry.knob.getTooltip().isNotEmpty());
        // Moves the knob to 0.7 of its travel so that keeping the value can be told from falling
        // back to zero or to the minimum. The value is read back afterwards because the knob may
        // have rounded it to a step.
        entry.knob.setValue (entry.knob.proportionOfLengthToValue (0.7), juce::sendNotificationSync);
        const auto value = entry.knob.getValue();

        for (const auto* text : { "", "abc", "dB", "ms", " - " })
            EXPECT_EQ (entry.knob.getValueFromText (text), value) << '"' << text << '"';
    }
}

// Creates its own processor instead of using the fixture, which would already have prepared it.
// Without a sample rate a hop has no length in milliseconds, so the time knobs must show their
// bare value with two decimals and read typed numbers the same way.
TEST (EffectPages, TimeTextsBeforeTheFirstPrepareShowPlainValues)
{
    OrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditorIfNeeded());
    // The cast to a reference throws if the processor creates an editor of another type.
    auto& editor = dynamic_cast<OrvaneEditor&> (*owned);

    EXPECT_EQ (editor.delayTimeKnob.getTextFromValue (0.3), "0.30");
    EXPECT_EQ (editor.reverbPreDelayKnob.getTextFromValue (0.5), "0.50");
    EXPECT_EQ (editor.delayTimeKnob.getValueFromText ("0.42"), 0.42);
    testSupport::pumpMessages (50);   // timer ticks with the sample rate still 0

    testSupport::closeEditor (processor, owned);
}

// The knob's value stays at 0.4 throughout and only the length of a hop changes, so a text
// refreshed only when the value moves would stay out of date.
TEST (EffectPages, TimeTextsFollowANewSampleRateAtTheSameFrameSize)
{
    EditorFixture f;
    auto& knob = f.editor.delayTimeKnob;
    knob.setValue (0.4, juce::sendNotificationSync);
    // 0.4 * 2720 = 1088 ms, shown as 1.09 s. At 96 kHz the full travel is 1360 ms, so the same
    // position reads 544 ms.
    const auto before = knob.getTextFromValue (0.4);
    ASSERT_EQ (before, "1.09 s");

    // Pressing the knob shows its value bubble; it stays while the button is down.
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (testSupport::mouseEventAt (knob, centre, juce::ModifierKeys::leftButtonModifier, 1));
    auto* bubble = knob.getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    // Gives the bubble time to settle before its width is taken as the reference.
    testSupport::pumpMessages (100);
    const auto widthBefore = bubble->getWidth();

    // The host re-prepares at twice the rate with the same frame size: every hop lasts half as long.
    f.audio.sampleRate = 96000.0;
    f.audio.prepare();
    const auto after = knob.getTextFromValue (0.4);
    ASSERT_EQ (after, "544 ms");

    // The bubble is as wide as its text plus a fixed margin, so its width tells which text it shows.
    const auto font = knob.getLookAndFeel().getSliderPopupFont (knob);
    // Only the difference between the two text widths is added, so the margin cancels out and need
    // not be known here.
    const auto expectedWidth = widthBefore + font.getStringWidth (after) - font.getStringWidth (before);
    // If both texts were equally wide, the wait below would succeed at once with the old text
    // still showing, so the test demands different widths first.
    ASSERT_NE (expectedWidth, widthBefore);
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return bubble->getWidth() == expectedWidth; }, 1000))
        << "bubble width " << bubble->getWidth() << ", expected " << expectedWidth;

    // Comes last because the bubble stays only while the button is down, and the pointer to it
    // must not be used after that.
    knob.mouseUp (testSupport::mouseEventAt (knob, centre, {}, 1));
}

// Replaces the sequencer page's list with plain components and checks which of them each step
// count leaves visible.
TEST (EffectPages, TheSequencerPageShowsOnlyTheStepsInUse)
{
    EditorFixture f;

    // Stand-ins in the sequencer page's order: its 32 step sliders, then its other controls.
    std::vector<std::unique_ptr<juce::Component>> controls;
    auto& list = f.editor.pageComponents[20];
    list.clear();

    // The two components past the 32 steps stand for the page's other controls, which must stay
    // visible whatever the step count is.
    for (int i = 0; i < paramIds::numSeqSteps + 2; ++i)
    {
        controls.push_back (std::make_unique<juce::Component>());
        list.push_back (controls.back().get());
    }

    struct Case
    {
        const char* name;
        int stepsChoice;   // "seqSteps": 4, 8, 16 or 32 steps
        int stepsShown;
    };

    // The order makes the count grow from 8 to 32 and then shrink to 4, so steps have to be both
    // shown again and hidden again.
    const Case cases[] { { "8 steps", 1, 8 }, { "32 steps", 3, 32 }, { "4 steps", 0, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets the index of the choice and not the number of steps: 3 selects 32 steps.
        testSupport::setParameter (f.processor.apvts, paramIds::seqSteps, (float) c.stepsChoice);

        // Also after leaving the page and coming back.
        for (const int page : { 20, 1, 20 })
            f.editor.selectPage (page);

        // With 8 steps, controls 0 to 7 and the extra 32 and 33 must be visible, and 8 to 31
        // hidden.
        for (int i = 0; i < (int) controls.size(); ++i)
            EXPECT_EQ (controls[(size_t) i]->isVisible(), i < c.stepsShown || i >= paramIds::numSeqSteps) << "control " << i;
    }

    f.editor.selectPage (1);
    list.clear();
}
