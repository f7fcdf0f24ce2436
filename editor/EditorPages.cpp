/*
 * Fills the editor's tab table and control lists, then shows and places the controls of one page
 * at a time. buildPageLists must run before selectPage, which hides everything, has layoutPage set
 * new bounds and fades the chosen controls in. An effect page brings its whole section with it,
 * while a modulation page stands alone. The painting code draws from the page left in currentPage
 * and the card rectangles left in modulePanels.
 */
#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

namespace
{
/** Content width in pixels of each effect page: one knob is 72 wide, each further knob
    adds 88, a combo box beside a knob adds 106. */
constexpr std::array<int, OrvaneEditor::numEffectPages> pageContentWidths { 72, 110, 72, 160, 72, 72, 160, 160, 412,
                                                                             336, 72, 160, 72, 72, 178, 248, 178, 72 };
constexpr int sectionInnerWidth = 1082;   // width the cards of a section share
constexpr int sectionLeft = 34;
// Measured between content columns, not card edges: each card reaches cardMargin past its column
// on both sides, so neighbouring cards are 40 - 2 * 14 = 12 pixels apart.
constexpr int cardGap = 40;
constexpr int cardTopY = 372;
constexpr int cardHeight = 176;
constexpr int cardMargin = 14;    // card edge to the module's content column
constexpr int dotY = 380;
constexpr int dotHeight = 18;
constexpr int knobY = 438;
constexpr int knobSize = 72;
constexpr int captionY = 514;
constexpr int captionHeight = 16;
constexpr int knobPitch = 88;     // one knob to the next
constexpr int fadeInMs = 150;

constexpr int sequencerPage = 20;
} // namespace

//==============================================================================
void OrvaneEditor::buildEffectTabs()
{
    // The row order is the page number that pageComponents, pageContentWidths, bypassDots and the
    // switch in layoutEffectSection share, so a row cannot move alone. The last four rows, the
    // modulation pages, have no enable parameter.
    const EffectTab table[numPages] {
        { "LOOPER", "Freeze Looper", paramIds::looperActive, paletteGroupCapture },
        { "FREEZE", "Spectral Freeze", paramIds::freezeActive, paletteGroupCapture },
        { "SHIFT", "Spectral Shift", paramIds::shiftEnable, paletteGroupPitch },
        { "HARMONIZER", "Harmonizer", paramIds::harmonizerEnable, paletteGroupPitch },
        { "BLUR", "Spectral Blur", paramIds::blurEnable, paletteGroupDelay },
        { "MORPH", "Spectral Morph", paramIds::morphEnable, paletteGroupTexture },
        { "SCRAMBLE", "Bin Scramble", paramIds::scrambleEnable, paletteGroupTexture },
        { "FILTER", "Filter", paramIds::filterEnable, paletteGroupTexture },
        { "DELAY", "Spectral Delay", paramIds::delayEnable, paletteGroupDelay },
        { "REVERB", "Spectral Reverb", paramIds::reverbEnable, paletteGroupDelay },
        { "GATE", "Spectral Gate", paramIds::gateEnable, paletteGroupDynamics },
        { "COMPRESS", "Spectral Compress", paramIds::compressEnable, paletteGroupDynamics },
        { "TILT", "Spectral Tilt", paramIds::tiltEnable, paletteGroupDynamics },
        { "FORMANT", "Formant Shift", paramIds::formantEnable, paletteGroupPitch },
        { "STEREO", "Stereo", paramIds::stereoEnable, paletteGroupStereo },
        { "DUCKER", "Spectral Ducker", paramIds::duckerEnable, paletteGroupDynamics },
        { "CROSS-SYNTH", "Cross-Synthesis", paramIds::crossSynthEnable, paletteGroupTexture },
        { "RING MOD", "Ring Mod", paramIds::ringModEnable, paletteGroupPitch },
        { "LFO 1", "LFO 1", {}, paletteGroupTexture },
        { "LFO 2", "LFO 2", {}, paletteGroupTexture },
        { "STEP SEQUENCER", "Step Sequencer", {}, paletteGroupTexture },
        { "MOD MATRIX", "Mod Matrix", {}, paletteGroupTexture },
    };

    std::copy (std::begin (table), std::end (table), effectTabs.begin());
}

// These lists decide what selectPage hides and shows; positions come from layoutEffectSection,
// which names the same controls again. A control missing here would not be hidden on a page
// change, so a new one goes in both.
void OrvaneEditor::buildPageLists()
{
    // A knob's caption follows the knob.
    const auto knobs = [] (std::initializer_list<EditableSlider*> list)
    {
        std::vector<juce::Component*> components;

        for (auto* knob : list)
        {
            components.push_back (knob);
            components.push_back (&knob->caption);
        }

        return components;
    };

    const auto append = [] (std::vector<juce::Component*> list, std::initializer_list<juce::Component*> more)
    {
        list.insert (list.end(), more);
        return list;
    };

    pageComponents[0] = knobs ({ &looperSpeedKnob });
    pageComponents[1] = { &freezeModeBox, &freezeModeLabel };
    pageComponents[2] = knobs ({ &shiftSemitonesKnob });
    pageComponents[3] = knobs ({ &harmonizerIntervalKnob, &harmonizerMixKnob });
    pageComponents[4] = knobs ({ &blurDecayKnob });
    pageComponents[5] = knobs ({ &morphAmountKnob });
    pageComponents[6] = knobs ({ &scrambleAmountKnob, &scrambleSeedKnob });
    pageComponents[7] = knobs ({ &filterLowCutKnob, &filterHighCutKnob });
    pageComponents[8] = append (knobs ({ &delayTimeKnob, &delayCurveKnob, &delayFeedbackKnob, &delayMixKnob }),
                                { &delaySyncToggle, &delaySyncDivBox });
    pageComponents[9] = knobs ({ &reverbDecayKnob, &reverbDiffusionKnob, &reverbPreDelayKnob, &reverbMixKnob });
    pageComponents[10] = knobs ({ &gateThresholdKnob });
    pageComponents[11] = knobs ({ &compressThresholdKnob, &compressRatioKnob });
    pageComponents[12] = knobs ({ &tiltAmountKnob });
    pageComponents[13] = knobs ({ &formantShiftKnob });
    pageComponents[14] = append (knobs ({ &stereoWidthKnob }), { &stereoModeBox });
    pageComponents[15] = knobs ({ &duckerAmountKnob, &duckerThresholdKnob, &duckerReleaseKnob });
    pageComponents[16] = append (knobs ({ &crossSynthBlendKnob }), { &crossSynthModeBox });
    pageComponents[17] = knobs ({ &ringModFreqKnob });
}

int OrvaneEditor::sequencerStepsShown() const
{
    // The parameter holds an index, not a step count: 2 gives 4 << 2 = 16. The clamp keeps the
    // shift valid for an out-of-range value, and a parameter that is not found counts as index 0,
    // so 4 steps.
    const auto* raw = audioProcessor->apvts.getRawParameterValue (paramIds::seqSteps);
    const auto index = juce::jlimit (0, 3, raw != nullptr ? (int) raw->load (std::memory_order_relaxed) : 0);
    return 4 << index;   // 4, 8, 16 or 32 steps
}

// Needs the bypass dots to exist, since each is dereferenced. The order matters: hiding comes
// first so nothing of the old page remains, and layout comes before the fade, which takes the
// current bounds as its target. A page out of range is clamped to the nearest valid one.
void OrvaneEditor::selectPage (int page)
{
    const auto p = juce::jlimit (0, numPages - 1, page);
    currentPage = p;

    for (const auto& list : pageComponents)
        for (auto* component : list)
            component->setVisible (false);

    for (auto* dot : bypassDots)
        dot->setVisible (false);

    // The painting code skips a module whose rectangle is empty, so clearing them all keeps no
    // card area from the previous section.
    modulePanels.fill ({});
    layoutPage (p);

    std::vector<juce::Component*> shown;

    if (p >= numEffectPages)
    {
        // The sequencer shows only the step sliders of its current step count; they lead its list.
        const auto& list = pageComponents[(size_t) p];
        // The range leaves out its end: with 8 steps, list positions 8 to numSeqSteps - 1 stay
        // hidden and anything after them is shown. The other pages get an empty range.
        const auto hiddenSteps = p == sequencerPage ? juce::Range<int> (sequencerStepsShown(), paramIds::numSeqSteps)
                                                    : juce::Range<int>();

        for (int index = 0; index < (int) list.size(); ++index)
            if (! hiddenSteps.contains (index))
                shown.push_back (list[(size_t) index]);
    }
    else
    {
        // Selecting any page of a section shows the same controls. The bypass dots are added
        // separately because the lists of the effect pages do not hold them.
        const auto& section = findEffectSection (p);

        for (int q = section.firstPage; q <= section.lastPage; ++q)
        {
            shown.insert (shown.end(), pageComponents[(size_t) q].begin(), pageComponents[(size_t) q].end());
            shown.push_back (bypassDots[(size_t) q]);
        }
    }

    // Newly shown controls appear in place and fade in.
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (auto* component : shown)
    {
        component->setVisible (true);
        // The fade needs a start at 0. As the target bounds are the current ones, only the alpha
        // changes; the animation runs on the component itself, not a proxy, at an even speed.
        component->setAlpha (0.0f);
        animator.animateComponent (component, component->getBounds(), 1.0f, fadeInMs, false, 1.0, 1.0);
    }

    // Modulation pages have no module number to select, so they pass -1. The repaint then finds
    // currentPage changed and rebuilds the cached background.
    chainStrip.setSelectedModule (p < numEffectPages ? p : -1);
    lightModulationChips (p);
    repaint();
}

void OrvaneEditor::layoutPage (int page)
{
    if (bypassDots[0] == nullptr)
        return;   // the first `resized` runs before the controls exist

    if (page >= numEffectPages && page < numPages)
        layoutModulationPage (page);

    if (page >= 0 && page < numEffectPages)
        layoutEffectSection (page);
}

void OrvaneEditor::layoutEffectSection (int page)
{
    const auto& section = findEffectSection (page);
    const auto count = section.lastPage - section.firstPage + 1;
    auto total = cardGap * (count - 1);

    for (int q = section.firstPage; q <= section.lastPage; ++q)
        total += pageContentWidths[(size_t) q];

    // Spare width is shared equally. Pages 0 and 1 as one section would need 72 + 110 + 40 = 222,
    // leaving (1082 - 222) / 2 = 430 each, so their cards would be 530 and 568 wide and span x 20
    // to 1130. Content too wide for the section gives 0, not a negative gap.
    const auto gap = juce::jmax (0, (sectionInnerWidth - total) / count);
    const auto half = gap / 2;

    const auto knobAt = [] (EditableSlider& knob, int x)
    {
        knob.setBounds (x, knobY, knobSize, knobSize);
        knob.caption.setBounds (x, captionY, knobSize, captionHeight);
    };

    const auto knobRow = [&knobAt] (int x0, std::initializer_list<EditableSlider*> knobs)
    {
        auto x = x0;

        for (auto* knob : knobs)
        {
            knobAt (*knob, x);
            x += knobPitch;
        }
    };

    auto x = sectionLeft;

    for (int q = section.firstPage; q <= section.lastPage; ++q)
    {
        const auto width = pageContentWidths[(size_t) q];
        // Half the gap on the left centres the content in its card; an odd gap leaves its extra
        // pixel on the right.
        const auto x0 = x + half;

        bypassDots[(size_t) q]->setBounds (x0 - 10, dotY, width + 20, dotHeight);
        // Starts from x, not x0, so the card covers the spare gap as well as the content.
        modulePanels[(size_t) q] = { x - cardMargin, cardTopY, width + gap + 2 * cardMargin, cardHeight };

        switch (q)
        {
            case 0:  knobRow (x0, { &looperSpeedKnob }); break;
            case 1:
                freezeModeLabel.setBounds (x0, 446, 110, 12);
                freezeModeBox.setBounds (x0, 462, 110, 24);
                break;
            case 2:  knobRow (x0, { &shiftSemitonesKnob }); break;
            case 3:  knobRow (x0, { &harmonizerIntervalKnob, &harmonizerMixKnob }); break;
            case 4:  knobRow (x0, { &blurDecayKnob }); break;
            case 5:  knobRow (x0, { &morphAmountKnob }); break;
            case 6:  knobRow (x0, { &scrambleAmountKnob, &scrambleSeedKnob }); break;
            case 7:  knobRow (x0, { &filterLowCutKnob, &filterHighCutKnob }); break;
            case 8:
                knobRow (x0, { &delayTimeKnob, &delayCurveKnob, &delayFeedbackKnob, &delayMixKnob });
                // The toggle and the box share the column where a fifth knob would start, 4 * 88 =
                // 352 pixels in; their 60 pixels complete the 412 in pageContentWidths.
                delaySyncToggle.setBounds (x0 + 4 * knobPitch, 446, 60, 24);
                delaySyncDivBox.setBounds (x0 + 4 * knobPitch, 476, 60, 24);
                break;
            case 9:  knobRow (x0, { &reverbDecayKnob, &reverbDiffusionKnob, &reverbPreDelayKnob, &reverbMixKnob }); break;
            case 10: knobRow (x0, { &gateThresholdKnob }); break;
            case 11: knobRow (x0, { &compressThresholdKnob, &compressRatioKnob }); break;
            case 12: knobRow (x0, { &tiltAmountKnob }); break;
            case 13: knobRow (x0, { &formantShiftKnob }); break;
            case 14:
                knobRow (x0, { &stereoWidthKnob });
                stereoModeBox.setBounds (x0 + knobPitch, 462, 90, 24);
                break;
            case 15: knobRow (x0, { &duckerAmountKnob, &duckerThresholdKnob, &duckerReleaseKnob }); break;
            case 16:
                knobRow (x0, { &crossSynthBlendKnob });
                crossSynthModeBox.setBounds (x0 + knobPitch, 462, 90, 24);
                break;
            case 17: knobRow (x0, { &ringModFreqKnob }); break;
            default: break;
        }

        // Moves past this content and its whole gap, so x is the next module's left edge before
        // centring, as sectionLeft was for the first.
        x += gap + cardGap + width;
    }
}
