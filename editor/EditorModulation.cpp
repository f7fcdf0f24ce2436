/*
 * Sets up, lays out and animates the modulation pages (two LFOs, a step sequencer, the route
 * matrix), the macro knobs and the source chips. A chip dropped on a knob ends in assignModSource,
 * which writes the route parameters; their attachments then call refreshModDisplay, which stores
 * the route amounts on the knobs as component properties. A second path, run from the editor's
 * timer, reads atomics held by the processor and moves the modulated positions, displays and
 * icons. Set-up has to come first, since it fills the modTargets table that both paths walk.
 */
#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "ThemePalette.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <cmath>
#include <cstring>

namespace
{
// Page numbers are compared with currentPage and also index pageComponents.
constexpr int lfo1Page = 18;
constexpr int lfo2Page = 19;
constexpr int sequencerPage = 20;
constexpr int matrixPage = 21;

constexpr float defaultRouteAmount = 0.25f;   // a new route starts here
constexpr float negligibleRouteAmount = 0.01f;   // a route whose amount is smaller in magnitude may be taken over
constexpr double silentModulation = 0.001;   // at most this much summed modulation shows no modulated position

// Looked up by the value of "seqSteps", so the order has to match the items of the steps box.
constexpr int sequencerStepCounts[] { 4, 8, 16, 32 };
constexpr int sequencerAreaWidth = 920;
// A floor for the bar width. The longest pattern, 32 steps, still gets (920 - 96) / 32 = 25
// pixels.
constexpr int minimumStepWidth = 4;
constexpr int stepGap = 3;

/** The ModSource a chip's identifier stands for, or modSourceNone. */
int sourceForChip (const juce::String& sourceId)
{
    if (sourceId == "lfo1") return modSourceLfo1;
    if (sourceId == "lfo2") return modSourceLfo2;
    if (sourceId == "env")  return modSourceEnvelope;
    if (sourceId == "seq")  return modSourceStepSeq;
    return modSourceNone;
}

/** A parameter's current plain value, read from the parameter itself: its listeners (the
    route attachments among them) hear of a change before the tree's raw value follows. */
float currentValue (const juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterId)
{
    // getValue gives the normalised 0 to 1 value; the conversion brings it to the parameter's own
    // range, so a choice parameter comes out as its index.
    if (auto* parameter = apvts.getParameter (parameterId))
        return parameter->convertFrom0to1 (parameter->getValue());

    return 0.0f;
}

/** The step count the "seqSteps" parameter asks for. */
int sequencerStepsFor (const juce::AudioProcessorValueTreeState& apvts)
{
    // Clamped to the table: index 2 gives 16 steps, and a missing parameter, read as 0, gives 4.
    return sequencerStepCounts[juce::jlimit (0, 3, (int) currentValue (apvts, paramIds::seqSteps))];
}

/** The choices of a choice parameter; empty when it is missing or not a choice. */
juce::StringArray choicesOf (juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterId)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId)))
        return choice->choices;

    return {};
}

/** Tells the look and feel the colour of a control group ("accentColour", ARGB held unsigned). */
void setAccent (juce::Component& component, juce::Colour colour)
{
    // An opaque colour such as 0xff000000 does not fit a signed 32-bit integer, and a var has no
    // unsigned type, hence the 64-bit one.
    component.getProperties().set (propertyKeys::accentColour, (juce::int64) colour.getARGB());
}

/** Sets or removes a double property; true when that changed it. */
bool setOrRemove (juce::Component& component, const juce::Identifier& key, std::optional<double> value)
{
    auto& properties = component.getProperties();

    // The set reports a change only when the key was absent or held another value, which lets
    // callers skip repaints.
    if (value.has_value())
        return properties.set (key, *value);

    return properties.remove (key);
}
} // namespace

//==============================================================================
void OrvaneEditor::setUpModulationControls()
{
    auto& parameters = audioProcessor->apvts;
    using Attachments = juce::AudioProcessorValueTreeState;

    // Gathers what differs between the two LFO pages, so that one loop builds both. The references
    // lead to the editor's own members; the struct itself is gone once this function returns.
    struct LfoPage
    {
        LFODisplay& display;
        EditableSlider& rate;
        EditableSlider& phase;
        juce::ComboBox& shape;
        std::unique_ptr<Attachments::ComboBoxAttachment>& shapeAttachment;
        juce::ToggleButton& sync;
        std::unique_ptr<Attachments::ButtonAttachment>& syncAttachment;
        juce::ComboBox& syncDiv;
        std::unique_ptr<Attachments::ComboBoxAttachment>& syncDivAttachment;
        juce::ToggleButton& uni;
        std::unique_ptr<Attachments::ButtonAttachment>& uniAttachment;
        juce::ToggleButton& song;
        std::unique_ptr<Attachments::ButtonAttachment>& songAttachment;
        const char* rateId;
        const char* phaseId;
        const char* shapeId;
        const char* syncId;
        const char* syncDivId;
        const char* uniId;
        const char* songId;
        int page;
    };

    const LfoPage lfoPages[] {
        { lfo1Display, lfo1RateKnob, lfo1PhaseKnob, lfo1ShapeBox, lfo1ShapeAttachment, lfo1SyncToggle, lfo1SyncAttachment,
          lfo1SyncDivBox, lfo1SyncDivAttachment, lfo1UniToggle, lfo1UniAttachment, lfo1SongToggle, lfo1SongAttachment,
          paramIds::lfo1Rate, paramIds::lfo1Phase, paramIds::lfo1Shape, paramIds::lfo1Sync, paramIds::lfo1SyncDiv,
          paramIds::lfo1Uni, paramIds::lfo1Song, lfo1Page },
        { lfo2Display, lfo2RateKnob, lfo2PhaseKnob, lfo2ShapeBox, lfo2ShapeAttachment, lfo2SyncToggle, lfo2SyncAttachment,
          lfo2SyncDivBox, lfo2SyncDivAttachment, lfo2UniToggle, lfo2UniAttachment, lfo2SongToggle, lfo2SongAttachment,
          paramIds::lfo2Rate, paramIds::lfo2Phase, paramIds::lfo2Shape, paramIds::lfo2Sync, paramIds::lfo2SyncDiv,
          paramIds::lfo2Uni, paramIds::lfo2Song, lfo2Page },
    };

    for (const auto& lfo : lfoPages)
    {
        // A known start for the comparison in the shape handler below.
        lfo.display.shape = 0;
        lfo.display.phase = 0.0f;
        addAndMakeVisible (lfo.display);

        setupKnob (lfo.rate, parameters, lfo.rateId, "Rate");
        lfo.rate.setTextValueSuffix (" Hz");
        lfo.rate.updateText();
        setAccent (lfo.rate, paletteGroupTexture);

        setupKnob (lfo.phase, parameters, lfo.phaseId, "Phase");

        // The items have to be in the box before its attachment is made, because the attachment
        // selects one by index at once and scales that index by the number of items. Ids start at
        // 1, as JUCE keeps 0 for no selection.
        lfo.shape.addItemList (choicesOf (parameters, lfo.shapeId), 1);
        addAndMakeVisible (lfo.shape);
        lfo.shapeAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, lfo.shapeId, lfo.shape);

        // The handler captures pointers to the members themselves, since the table that lfo refers
        // to no longer exists when the box changes later.
        auto* display = &lfo.display;
        auto* box = &lfo.shape;
        lfo.shape.onChange = [display, box]
        {
            if (const auto index = box->getSelectedItemIndex(); index != display->shape)
            {
                display->shape = index;
                display->repaint();
            }
        };
        // The attachment made its first selection before this handler was in place, so one call by
        // hand brings the display into step.
        lfo.shape.onChange();

        addAndMakeVisible (lfo.sync);
        lfo.syncAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, lfo.syncId, lfo.sync);

        lfo.syncDiv.addItemList (choicesOf (parameters, lfo.syncDivId), 1);
        addAndMakeVisible (lfo.syncDiv);
        lfo.syncDivAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, lfo.syncDivId, lfo.syncDiv);

        addAndMakeVisible (lfo.uni);
        lfo.uni.setTooltip ("Unipolar: modulate upward from the value instead of around it");
        lfo.uniAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, lfo.uniId, lfo.uni);

        addAndMakeVisible (lfo.song);
        lfo.song.setTooltip ("Song lock: when synced, align the cycle to the host timeline");
        lfo.songAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, lfo.songId, lfo.song);

        // Captions are components of their own and have to be listed beside their knobs.
        pageComponents[(size_t) lfo.page] = { &lfo.display, &lfo.rate, &lfo.rate.caption, &lfo.phase, &lfo.phase.caption,
                                              &lfo.shape, &lfo.sync, &lfo.syncDiv, &lfo.uni, &lfo.song };
    }

    auto& matrixComponents = pageComponents[(size_t) matrixPage];
    // The rows are appended below, so the list is emptied first; the LFO lists above are assigned
    // whole.
    matrixComponents.clear();

    for (size_t row = 0; row < modMatrixRows.size(); ++row)
    {
        auto& matrixRow = modMatrixRows[row];
        // Rows are numbered from 1 here, while the route arrays in paramIds are indexed from 0.
        matrixRow.setUp (*this, parameters, (int) row + 1);
        matrixComponents.insert (matrixComponents.end(), { &matrixRow.source, &matrixRow.destination, &matrixRow.amount });
    }

    auto& sequencerComponents = pageComponents[(size_t) sequencerPage];
    sequencerComponents.clear();

    for (size_t step = 0; step < seqStepSliders.size(); ++step)
    {
        auto& slider = seqStepSliders[step];
        slider.setSliderStyle (juce::Slider::LinearBarVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0, 0.01);
        slider.setColour (juce::Slider::trackColourId, paletteAccent);
        addAndMakeVisible (slider);
        // Every step is attached, even those beyond the current count, so hidden bars keep
        // following their parameters. Which bars are visible is decided in layoutModulationPage.
        seqStepAttachments[step] = std::make_unique<Attachments::SliderAttachment> (parameters, paramIds::seqStep[step], slider);
        sequencerComponents.push_back (&slider);
    }

    // Mirrors sequencerStepCounts entry for entry: the attachment turns the item's index into the
    // parameter value, and sequencerStepsFor looks that index up again. The third item, 16, is
    // index 2 in both.
    seqStepsBox.addItemList ({ "4", "8", "16", "32" }, 1);
    addAndMakeVisible (seqStepsBox);
    seqStepsAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, paramIds::seqSteps, seqStepsBox);
    seqStepsLabel.setText ("Steps", juce::dontSendNotification);
    seqStepsLabel.setFont (EditorFonts::plain (11.0f));
    seqStepsLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (seqStepsLabel);

    seqDivBox.addItemList (choicesOf (parameters, paramIds::seqDiv), 1);
    addAndMakeVisible (seqDivBox);
    seqDivAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, paramIds::seqDiv, seqDivBox);
    seqDivLabel.setText ("Rate", juce::dontSendNotification);
    seqDivLabel.setFont (EditorFonts::plain (11.0f));
    seqDivLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (seqDivLabel);

    sequencerComponents.insert (sequencerComponents.end(), { &seqStepsBox, &seqStepsLabel, &seqDivBox, &seqDivLabel });

    // Footer macros: sources for the matrix page only, never destinations.
    EditableSlider* const macroKnobs[] { &macro1Knob, &macro2Knob, &macro3Knob, &macro4Knob };

    // numMacros must not exceed the four knobs listed above.
    for (int index = 0; index < paramIds::numMacros; ++index)
    {
        auto& knob = *macroKnobs[index];
        const auto number = juce::String (index + 1);
        setupKnob (knob, parameters, paramIds::macro[index], "M" + number);
        setAccent (knob, paletteGroupTexture);
        knob.setTooltip ("Macro " + number + " - assign as mod source in the mod matrix");
    }

    // Source chips and the matrix button.
    struct Chip
    {
        juce::TextButton& button;
        const char* sourceId;
        const char* tooltip;
        int page;
    };

    // The identifiers are those sourceForChip recognises. The envelope's chip opens the matrix
    // page, while the matrix button stands for no source and so has no identifier.
    const Chip chips[] {
        { lfo1Chip, "lfo1", "Click: edit LFO 1.\nDrag onto a knob to modulate it.", lfo1Page },
        { lfo2Chip, "lfo2", "Click: edit LFO 2.\nDrag onto a knob to modulate it.", lfo2Page },
        { envChip, "env", "Envelope follower.\nDrag onto a knob to modulate it from the input level.", matrixPage },
        { seqChip, "seq", "Click: edit the step sequencer.\nDrag onto a knob to modulate it.", sequencerPage },
        { matrixButton, nullptr, "Show the mod matrix (all 4 routes)", matrixPage },
    };

    for (const auto& chip : chips)
    {
        addAndMakeVisible (chip.button);
        // A click selects a page and must not flip a toggle state; which button is lit comes from
        // the property set in lightModulationChips.
        chip.button.setClickingTogglesState (false);
        chip.button.setTooltip (chip.tooltip);
        chip.button.onClick = [this, page = chip.page] { selectPage (page); };

        if (auto* draggable = dynamic_cast<DraggableChip*> (&chip.button))
            draggable->sourceId = chip.sourceId;
    }

    // The icon callbacks read the current values when they paint, so a repaint is enough to
    // animate them.
    lfo1Chip.icon = [this] (juce::Graphics& g, juce::Rectangle<float> area) { paintLfoChipIcon (g, area, paramIds::lfo1Shape, 1); };
    lfo2Chip.icon = [this] (juce::Graphics& g, juce::Rectangle<float> area) { paintLfoChipIcon (g, area, paramIds::lfo2Shape, 2); };
    envChip.icon = [this] (juce::Graphics& g, juce::Rectangle<float> area) { paintEnvelopeChipIcon (g, area); };

    // The knobs that take modulation, found by the parameter each destination modulates.
    for (int destination = 1; destination < numModDestinations; ++destination)
        if (auto* knob = knobFor (getModDestinationInfo (destination).parameterId))
            registerModTarget (*knob, destination);

    // Any change of a route, from anywhere, redraws the knobs' route amounts.
    for (int route = 0; route < paramIds::numModRoutes; ++route)
    {
        // All three parameters matter: a new source or destination can change which knob has an
        // amount to show, not just its size. The attachment calls back on the message thread, even
        // when the host changes the value from another.
        for (const auto* parameterId : { paramIds::modSrc[route], paramIds::modDst[route], paramIds::modAmt[route] })
        {
            if (auto* parameter = parameters.getParameter (parameterId))
                modAttachments.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { refreshModDisplay(); }));
        }
    }

    // The attachments report later changes only, so routes already set are put on the knobs here.
    // The targets must be registered by now, as the refresh reaches knobs through modTargets.
    refreshModDisplay();

    // Every knob's value window closes with the editor.
    for (auto& [paramId, knob] : knobsById)
        knob->dialogs = &dialogs;
}

//==============================================================================
void OrvaneEditor::layoutModulationPage (int page)
{
    if (page == lfo1Page || page == lfo2Page)
    {
        // The two pages share one set of positions and differ only in the members placed. Captions
        // sit 4 pixels below their knobs: 438 + 72 + 4 = 514.
        const auto first = page == lfo1Page;
        auto& rate = first ? lfo1RateKnob : lfo2RateKnob;
        auto& phase = first ? lfo1PhaseKnob : lfo2PhaseKnob;

        (first ? lfo1Display : lfo2Display).setBounds (40, 394, 340, 174);
        rate.setBounds (416, 438, 72, 72);
        rate.caption.setBounds (416, 514, 72, 16);
        phase.setBounds (512, 438, 72, 72);
        phase.caption.setBounds (512, 514, 72, 16);
        (first ? lfo1ShapeBox : lfo2ShapeBox).setBounds (608, 465, 96, 24);
        (first ? lfo1SyncToggle : lfo2SyncToggle).setBounds (728, 444, 62, 24);
        (first ? lfo1SyncDivBox : lfo2SyncDivBox).setBounds (728, 472, 72, 24);
        (first ? lfo1UniToggle : lfo2UniToggle).setBounds (808, 444, 62, 24);
        (first ? lfo1SongToggle : lfo2SongToggle).setBounds (808, 472, 62, 24);
        return;
    }

    if (page == sequencerPage)
    {
        const auto steps = sequencerStepsFor (audioProcessor->apvts);
        // Each step takes a bar and a gap, and the division rounds down to stay within the area:
        // 16 steps give (920 - 48) / 16 = 54, a pitch of 57 and a row of 912.
        const auto sliderWidth = juce::jmax ((sequencerAreaWidth - stepGap * steps) / steps, minimumStepWidth);
        const auto pitch = sliderWidth + stepGap;

        for (int step = 0; step < (int) seqStepSliders.size(); ++step)
        {
            auto& slider = seqStepSliders[(size_t) step];
            // Bars past the count are hidden and keep their old bounds until the count grows
            // again.
            slider.setVisible (step < steps);

            if (step < steps)
                slider.setBounds (40 + pitch * step, 394, sliderWidth, 174);
        }

        // The boxes follow the end of the row instead of a fixed column: x is 920 + 52 = 972 for 8
        // steps but 896 + 52 = 948 for 32.
        const auto end = pitch * steps;
        seqStepsLabel.setBounds (end + 52, 461, 55, 14);
        seqStepsBox.setBounds (end + 52, 477, 55, 24);
        seqDivLabel.setBounds (end + 114, 461, 70, 14);
        seqDivBox.setBounds (end + 114, 477, 70, 24);
        return;
    }

    if (page == matrixPage)
    {
        for (size_t row = 0; row < modMatrixRows.size(); ++row)
        {
            // Rows 24 pixels high at a spacing of 32, so they start at 413, 445, 477 and so on.
            const auto y = 413 + 32 * (int) row;
            modMatrixRows[row].source.setBounds (40, y, 90, 24);
            modMatrixRows[row].destination.setBounds (136, y, 95, 24);
            modMatrixRows[row].amount.setBounds (236, y, 220, 24);
        }
    }
}

// Runs on each tick of the editor's timer, so the knobs and LFO displays are repainted only when
// something about them changed. The atomics are read relaxed, because each value is drawn on its
// own and no order between them is relied on.
void OrvaneEditor::refreshModulationDisplays()
{
    // Their icons follow the running LFOs and the input level.
    lfo1Chip.repaintIcon();
    lfo2Chip.repaintIcon();
    envChip.repaintIcon();

    if (currentPage == sequencerPage)
    {
        // The parameter, not the audio thread's count: the page must follow "seqSteps"
        // while the host is stopped too.
        const auto shownSteps = sequencerStepsFor (audioProcessor->apvts);
        const auto playingSteps = audioProcessor->sequencer.numSteps.load (std::memory_order_relaxed);
        const auto playingStep = audioProcessor->sequencer.currentStep.load (std::memory_order_relaxed);

        for (int step = 0; step < (int) seqStepSliders.size(); ++step)
        {
            // The playing position can lag behind the parameter. After a change from 16 steps to 8
            // with the host stopped, step 11 may still be reported; the test against shownSteps
            // keeps that hidden bar unlit.
            const auto lit = step == playingStep && step < playingSteps && step < shownSteps;
            // JUCE reacts to setColour only when the colour differs, so setting it on each tick
            // costs little for bars that stay as they are.
            seqStepSliders[(size_t) step].setColour (juce::Slider::trackColourId, lit ? paletteAccent.brighter (0.6f) : paletteAccent);
        }

        // Comparing here catches a new count whatever changed it: the box, automation or undo. Bar
        // width and box positions depend on the count, so the page is laid out again.
        if (shownSteps != lastSeqSteps)
        {
            lastSeqSteps = shownSteps;
            layoutPage (sequencerPage);
        }
    }

    for (int destination = 1; destination < numModDestinations; ++destination)
        if (auto* knob = modTargets[(size_t) destination])
            refreshModPosition (*knob, destination);

    const std::pair<LFODisplay*, float> displays[] {
        { &lfo1Display, audioProcessor->lfo1DisplayPhase.load (std::memory_order_relaxed) },
        { &lfo2Display, audioProcessor->lfo2DisplayPhase.load (std::memory_order_relaxed) },
    };

    for (const auto& [display, phase] : displays)
    {
        // Compared bit for bit: exact, and a phase that stays NaN is no change.
        const auto moved = std::memcmp (&display->phase, &phase, sizeof (phase)) != 0;
        // Stored even while the display is hidden, so it holds the latest phase when its page
        // opens.
        display->phase = phase;

        if (moved && display->isVisible())
            display->repaint();
    }
}

//==============================================================================
void OrvaneEditor::registerModTarget (EditableSlider& knob, int destination)
{
    // Destinations count from 1, and the number indexes modTargets below, so anything outside the
    // range is ignored.
    if (destination < 1 || destination >= numModDestinations)
        return;

    knob.onModSourceDropped = [this, destination] (const juce::String& sourceId) { assignModSource (sourceId, destination); };
    knob.apvts = &audioProcessor->apvts;
    knob.modDestination = destination;
    // The refresh methods find the knob through this table and skip entries that are null.
    modTargets[(size_t) destination] = &knob;
}

// Picks a route in this order: the one already linking the pair, one without a source, one with a
// negligible amount, and failing those the last route, which is overwritten. If the routes hold
// LFO 1, LFO 2, nothing and the envelope, a new pair goes to the third.
void OrvaneEditor::assignModSource (const juce::String& sourceId, int destination)
{
    const auto source = sourceForChip (sourceId);

    if (source == modSourceNone || destination < 1 || destination >= numModDestinations)
        return;

    auto& parameters = audioProcessor->apvts;
    const auto sourceOf = [&] (int route) { return (int) currentValue (parameters, paramIds::modSrc[route]); };
    const auto destinationOf = [&] (int route) { return (int) currentValue (parameters, paramIds::modDst[route]); };
    const auto amountOf = [&] (int route) { return currentValue (parameters, paramIds::modAmt[route]); };

    // The lowest-numbered match wins; -1 means that no route fits.
    const auto firstRouteWhere = [] (auto&& condition)
    {
        for (int route = 0; route < paramIds::numModRoutes; ++route)
            if (condition (route))
                return route;

        return -1;
    };

    auto route = firstRouteWhere ([&] (int r) { return sourceOf (r) == source && destinationOf (r) == destination; });

    if (route < 0)
        route = firstRouteWhere ([&] (int r) { return sourceOf (r) == modSourceNone; });

    // Amounts can be negative, hence the magnitude: routes at 0.005 and -0.005 may be taken over,
    // one at -0.3 may not.
    if (route < 0)
        route = firstRouteWhere ([&] (int r) { return std::abs (amountOf (r)) < negligibleRouteAmount; });

    // The route taken over keeps an amount that is not negligible: at 0.6 it stays at 0.6 for its
    // new source and destination.
    if (route < 0)
        route = paramIds::numModRoutes - 1;

    // The lambdas read the live parameters, so the old source, the pair test and the freshness
    // test are all settled before the first write.
    const auto oldSource = sourceOf (route);
    const auto samePair = oldSource == source && destinationOf (route) == destination;

    // An empty route's amount is left over from the route it was; a new route starts afresh.
    const auto freshAmount = oldSource == modSourceNone || std::abs (amountOf (route)) < negligibleRouteAmount;

    // Dropping the same source again revives a faded route but leaves a working one alone: 0.005
    // becomes 0.25, while 0.4 stays.
    if (samePair)
    {
        if (freshAmount)
            EditableSlider::setParameterAsGesture (parameters, paramIds::modAmt[route], defaultRouteAmount);

        return;
    }

    // The audio thread reads the route at every block: with the source off while the
    // destination and amount change, no block can drive the new destination from the old
    // source or the old destination from the new one.
    if (oldSource != modSourceNone)
        EditableSlider::setParameterAsGesture (parameters, paramIds::modSrc[route], (float) modSourceNone);

    EditableSlider::setParameterAsGesture (parameters, paramIds::modDst[route], (float) destination);

    if (freshAmount)
        EditableSlider::setParameterAsGesture (parameters, paramIds::modAmt[route], defaultRouteAmount);

    // Written last, because this is what makes the route active again with its destination and
    // amount in place.
    EditableSlider::setParameterAsGesture (parameters, paramIds::modSrc[route], (float) source);
}

// Rebuilds the amounts for all destinations on every route change, since moving a route affects
// both the knob it leaves and the knob it reaches.
void OrvaneEditor::refreshModDisplay()
{
    const auto& parameters = audioProcessor->apvts;
    // An empty entry means no route and removes the knob's property, whereas a route with an
    // amount of 0 keeps the property at 0.
    std::array<std::optional<double>, numModDestinations> amounts;

    // The lowest-numbered route to a destination is the one its knob shows and edits.
    for (int route = 0; route < paramIds::numModRoutes; ++route)
    {
        const auto source = (int) currentValue (parameters, paramIds::modSrc[route]);
        const auto destination = (int) currentValue (parameters, paramIds::modDst[route]);

        // The range test also guards the array index. If two routes at 0.5 and 0.2 lead to the
        // same knob, the first one found, 0.5, is kept.
        if (source != modSourceNone && destination >= 1 && destination < numModDestinations
            && ! amounts[(size_t) destination].has_value())
            amounts[(size_t) destination] = (double) currentValue (parameters, paramIds::modAmt[route]);
    }

    for (int destination = 1; destination < numModDestinations; ++destination)
        if (auto* knob = modTargets[(size_t) destination])
            if (setOrRemove (*knob, propertyKeys::modAmount, amounts[(size_t) destination]))
                knob->repaint();
}

// Adds up every slot leading to the destination, whereas refreshModDisplay takes one route. A knob
// halfway along with a source at 0.8 and an amount of 0.25 gets a sum of 0.2 and a position of
// 0.7.
void OrvaneEditor::refreshModPosition (EditableSlider& knob, int destination)
{
    double sum = 0.0;

    for (const auto& slot : audioProcessor->modSlots)
    {
        // Loaded once into a local, so the number that passes the range test is the one used as an
        // index, even if the slot changes in between.
        const auto source = slot.source.load (std::memory_order_relaxed);

        if (source > modSourceNone && source < numModSources && slot.destination.load (std::memory_order_relaxed) == destination)
            sum += (double) audioProcessor->modSourceValues[(size_t) source].load (std::memory_order_relaxed)
                 * (double) slot.amount.load (std::memory_order_relaxed);
    }

    std::optional<double> position;

    // A sum that is not finite removes the position, just as silence does. The sum is added to the
    // place along the knob's travel, not to its value, and clamped: 0.9 + 0.3 shows as 1.
    if (std::isfinite (sum) && std::abs (sum) > silentModulation)
        position = juce::jlimit (0.0, 1.0, knob.valueToProportionOfLength (knob.getValue()) + sum);

    // The property is updated first, even for a knob off screen; only the repaint depends on its
    // showing.
    if (setOrRemove (knob, propertyKeys::modPos, position) && knob.isShowing())
        knob.repaint();
}

//==============================================================================
void OrvaneEditor::paintLfoChipIcon (juce::Graphics& g, juce::Rectangle<float> area, const char* shapeId, int lfo)
{
    // Raised to at least 0 before the cast, as a negative number would wrap to a huge unsigned
    // one.
    const auto shape = (unsigned int) juce::jmax (0, (int) currentValue (audioProcessor->apvts, shapeId));
    const auto phase = (lfo == 2 ? audioProcessor->lfo2DisplayPhase : audioProcessor->lfo1DisplayPhase).load (std::memory_order_relaxed);
    const auto bottom = area.getBottom();
    // Turns a shape value into a height above the bottom edge: -1 gives 0, 0 gives half the area
    // and 1 all of it. Screen y grows downwards, so callers subtract the result from the bottom.
    const auto heightAt = [&] (float x) { return (evaluateLfoShape (shape, x) * 0.5f + 0.5f) * area.getHeight(); };

    constexpr int previewSegments = 20;
    juce::Path preview;

    // Runs to 20 inclusive: 21 points make 20 segments, and the last lands on the right edge.
    for (int i = 0; i <= previewSegments; ++i)
    {
        const juce::Point<float> point { area.getX() + (float) i * area.getWidth() / (float) previewSegments,
                                         bottom - heightAt ((float) i / (float) previewSegments) };

        if (i == 0)
            preview.startNewSubPath (point);
        else
            preview.lineTo (point);
    }

    g.setColour (paletteGroupTexture.withAlpha (0.5f));
    g.strokePath (preview, juce::PathStrokeType (1.2f));

    // The curve does not depend on the phase and is drawn regardless; only the dot is left out.
    if (! std::isfinite (phase))
        return;

    g.setColour (paletteGroupTexture);
    // Half the dot's 4 pixels is taken off both ways to centre it on the curve.
    g.fillEllipse (area.getX() + area.getWidth() * phase - 2.0f, bottom - heightAt (phase) - 2.0f, 4.0f, 4.0f);
}

void OrvaneEditor::paintEnvelopeChipIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The value the modulation sources published for this block, never the follower's own state.
    const auto level = audioProcessor->modSourceValues[modSourceEnvelope].load (std::memory_order_relaxed);
    // Centred vertically: in an area 15 pixels high the strip starts 5 pixels down.
    const juce::Rectangle<float> track { area.getX(), area.getY() + (area.getHeight() - 5.0f) * 0.5f, area.getWidth(), 5.0f };

    g.setColour (paletteOutline);
    g.fillRoundedRectangle (track, 2.5f);

    // Tested before the clamp below, because NaN fails both of its comparisons and would come
    // through as the width.
    if (! std::isfinite (level))
        return;

    g.setColour (paletteGroupTexture);
    // The bar is at least 2 pixels wide, so silence still leaves a sliver; a level of 0.5 fills 20
    // pixels of 40.
    g.fillRoundedRectangle (track.withWidth (juce::jmax (2.0f, juce::jlimit (0.0f, 1.0f, level) * area.getWidth())), 2.5f);
}

// On the matrix page the matrix button is the one lit. The envelope's chip leads there too, but
// its active property is not set here.
void OrvaneEditor::lightModulationChips (int page)
{
    lfo1Chip.getProperties().set (propertyKeys::active, page == lfo1Page);
    lfo2Chip.getProperties().set (propertyKeys::active, page == lfo2Page);
    seqChip.getProperties().set (propertyKeys::active, page == sequencerPage);
    matrixButton.getProperties().set (propertyKeys::active, page == matrixPage);

    // Setting a property does not repaint a component by itself, so each one is asked to.
    for (auto* chip : { (juce::Component*) &lfo1Chip, (juce::Component*) &lfo2Chip, (juce::Component*) &envChip,
                        (juce::Component*) &seqChip, (juce::Component*) &matrixButton })
        chip->repaint();
}
