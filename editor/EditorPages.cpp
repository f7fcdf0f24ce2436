#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "engine/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

namespace
{
/** Content width in pixels of each effect page: one knob is 72 wide, each further knob
    adds 88, a combo box beside a knob adds 106. */
constexpr std::array<int, OrvaneEditor::numEffectPages> pageContentWidths { 72, 110, 72, 160, 72, 72, 160, 160, 412,
                                                                             336, 72, 160, 72, 72, 178, 248, 178, 72 };
constexpr int sectionInnerWidth = 1082;   // width the cards of a section share
constexpr int sectionLeft = 34;
constexpr int cardGap = 40;
constexpr int cardTopY = 372;
constexpr int cardHeight = 176;
} // namespace

//==============================================================================
void OrvaneEditor::buildEffectTabs()
{
    const EffectTab table[numPages] {
        { "LOOPER", paramIds::looperActive, paletteGroupCapture },
        { "FREEZE", paramIds::freezeActive, paletteGroupCapture },
        { "SHIFT", paramIds::shiftEnable, paletteGroupPitch },
        { "HARMONIZER", paramIds::harmonizerEnable, paletteGroupPitch },
        { "BLUR", paramIds::blurEnable, paletteGroupDelay },
        { "MORPH", paramIds::morphEnable, paletteGroupTexture },
        { "SCRAMBLE", paramIds::scrambleEnable, paletteGroupTexture },
        { "FILTER", paramIds::filterEnable, paletteGroupTexture },
        { "DELAY", paramIds::delayEnable, paletteGroupDelay },
        { "REVERB", paramIds::reverbEnable, paletteGroupDelay },
        { "GATE", paramIds::gateEnable, paletteGroupDynamics },
        { "COMPRESS", paramIds::compressEnable, paletteGroupDynamics },
        { "TILT", paramIds::tiltEnable, paletteGroupDynamics },
        { "FORMANT", paramIds::formantEnable, paletteGroupPitch },
        { "STEREO", paramIds::stereoEnable, paletteGroupStereo },
        { "DUCKER", paramIds::duckerEnable, paletteGroupDynamics },
        { "CROSS-SYNTH", paramIds::crossSynthEnable, paletteGroupTexture },
        { "RING MOD", paramIds::ringModEnable, paletteGroupPitch },
        { "LFO 1", {}, paletteGroupTexture },
        { "LFO 2", {}, paletteGroupTexture },
        { "STEP SEQUENCER", {}, paletteGroupTexture },
        { "MOD MATRIX", {}, paletteGroupTexture },
    };

    std::copy (std::begin (table), std::end (table), effectTabs.begin());
}

void OrvaneEditor::buildPageLists()
{
}

void OrvaneEditor::selectPage (int page)
{
    currentPage = juce::jlimit (0, numPages - 1, page);

    for (auto& components : pageComponents)
        for (auto* component : components)
            component->setVisible (false);

    modulePanels.fill ({});
    layoutPage (currentPage);

    // A modulation page shows alone; of the sequencer's sliders only those of the step
    // count, which layoutPage left visible.
    std::vector<juce::Component*> shown;

    if (currentPage >= numEffectPages)
    {
        for (auto* component : pageComponents[(size_t) currentPage])
            if (currentPage != 20 || dynamic_cast<juce::Slider*> (component) == nullptr || component->isVisible())
                shown.push_back (component);
    }
    else
    {
        const auto& section = findEffectSection (currentPage);

        for (int q = section.firstPage; q <= section.lastPage; ++q)
            shown.insert (shown.end(), pageComponents[(size_t) q].begin(), pageComponents[(size_t) q].end());
    }

    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (auto* component : shown)
    {
        component->setVisible (true);
        component->setAlpha (0.0f);
        animator.animateComponent (component, component->getBounds(), 1.0f, 150, false, 1.0, 1.0);
    }

    lightModulationChips (currentPage);
    repaint();
}

void OrvaneEditor::layoutPage (int page)
{
    if (page >= numEffectPages && page < numPages)
        layoutModulationPage (page);

    if (page < 0 || page >= numEffectPages)
        return;

    const auto& section = findEffectSection (page);
    const auto count = section.lastPage - section.firstPage + 1;
    auto total = cardGap * (count - 1);

    for (int q = section.firstPage; q <= section.lastPage; ++q)
        total += pageContentWidths[(size_t) q];

    const auto gap = juce::jmax (0, (sectionInnerWidth - total) / count);
    auto x = sectionLeft;

    for (int q = section.firstPage; q <= section.lastPage; ++q)
    {
        const auto width = pageContentWidths[(size_t) q];
        modulePanels[(size_t) q] = { x - 14, cardTopY, width + gap + 28, cardHeight };
        x += gap + cardGap + width;
    }
}

