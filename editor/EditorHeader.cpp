/*
 * Wires the buttons along the top of the editor and does the work that repeats on its timer. The
 * buttons act on the processor: loading presets, randomising, undoing and swapping whole parameter
 * states between the A and B slots. A tick refreshes the page texts and modulation displays,
 * repaints the areas whose look may have changed, and at intervals opens a new undo step. Keys
 * take the same routes as the buttons: Ctrl+Z and Ctrl+Y reach the processor's undo and redo, and
 * Escape closes an overlay.
 */
#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "processor/OrvaneProcessor.h"

#include <cmath>
#include "engine/ParameterIds.h"
#include "engine/ParameterStateAction.h"

namespace
{
constexpr const char* randomizeStepName = "Randomize";
constexpr const char* switchStepName = "Switch A/B";
constexpr float glowThreshold = 0.02f;
constexpr float glowRepaintStep = 0.02f;   // output level change that repaints the glow
// Module numbers serve both as indices into modulePanels and as bit positions in the mask from
// modulesSwitchedOn.
constexpr int delayPage = 8;
constexpr int gatePage = 10;
constexpr int compressPage = 11;
const juce::Rectangle<int> focusPanelArea { 10, 346, 1130, 242 };
const juce::Rectangle<int> glowArea { 5, 37, 1140, 238 };     // the glow's three rings around the spectrogram frame
// Lies 6 pixels inside glowArea on every side; that margin is the ring repaintAnimatedAreas
// invalidates.
const juce::Rectangle<int> spectrogramArea { 11, 43, 1128, 226 };
} // namespace

//==============================================================================
void OrvaneEditor::setUpHeaderButtons()
{
    auto& presets = audioProcessor->presetManager;

    addAndMakeVisible (prevPresetButton);
    prevPresetButton.onClick = [this, &presets]
    {
        // Loading comes first, because the button text is read from the manager's current index.
        loadPresetForUser (presets.getPreviousIndex());
        updatePresetButtonText();
    };

    addAndMakeVisible (nextPresetButton);
    nextPresetButton.onClick = [this, &presets]
    {
        loadPresetForUser (presets.getNextIndex());
        updatePresetButtonText();
    };

    addAndMakeVisible (savePresetButton);
    savePresetButton.setTooltip ("Save current settings as a user preset");
    savePresetButton.onClick = [this] { showSavePresetDialog(); };

    addAndMakeVisible (randomizeButton);
    randomizeButton.setTooltip ("Randomize effect parameters within safe ranges");
    randomizeButton.onClick = [this]
    {
        // Opened before the values change, so the randomisation does not join the knob edits made
        // just before it.
        audioProcessor->beginUndoStep (randomizeStepName);
        audioProcessor->randomiseParameters();
    };

    // Both slots start from the same settings, so the first switch has something to enter. Turn a
    // knob on A and switch: A stores the turned value, B brings back the starting one.
    stateA = audioProcessor->apvts.copyState();
    stateB = audioProcessor->apvts.copyState();

    addAndMakeVisible (abButton);
    abButton.setTooltip ("Switch between A/B parameter states");
    abButton.onClick = [this] { switchAB(); };

    addAndMakeVisible (abCopyButton);
    abCopyButton.setTooltip ("Copy current state to the other A/B slot");
    // Writes to the slot not in use. The one in use needs no copy here, as switchAB stores it on
    // leaving.
    abCopyButton.onClick = [this]
    {
        (aIsCurrent ? stateB : stateA) = audioProcessor->apvts.copyState();
    };

    addAndMakeVisible (undoButton);
    undoButton.setTooltip ("Undo last major action (Ctrl+Z)");
    undoButton.onClick = [this] { audioProcessor->undo(); };

    addAndMakeVisible (redoButton);
    redoButton.setTooltip ("Redo (Ctrl+Y)");
    redoButton.onClick = [this] { audioProcessor->redo(); };

    addAndMakeVisible (menuButton);
    menuButton.setTooltip ("Menu - About, zoom");
    menuButton.onClick = [this] { showSettingsMenu(); };

    addAndMakeVisible (helpButton);
    helpButton.setTooltip ("What does everything do?");
    helpButton.onClick = [this] { toggleHelpOverlay(); };
}

void OrvaneEditor::toggleHelpOverlay()
{
    const auto wasVisible = helpOverlay.isVisible();
    helpOverlay.setVisible (! wasVisible);

    if (! wasVisible)
    {
        helpOverlay.toFront (false);

        // Only a component that is on screen can take the keyboard focus, so this follows
        // setVisible.
        if (helpOverlay.isShowing())
            helpOverlay.grabKeyboardFocus();
    }
}

void OrvaneEditor::switchAB()
{
    auto& parameters = audioProcessor->apvts;

    // Both references are bound before aIsCurrent flips. The live settings are saved before the
    // entering state replaces them.
    auto& leaving = aIsCurrent ? stateA : stateB;
    auto& entering = aIsCurrent ? stateB : stateA;

    // The slot keeps a copy, so it never aliases the tree the knobs edit. The switch is
    // one undo step: undo brings back the settings from before it.
    leaving = parameters.copyState();
    ParameterStateAction::performAsUndoStep (parameters, entering, switchStepName);
    aIsCurrent = ! aIsCurrent;
    abButton.setButtonText (aIsCurrent ? "A" : "B");
}

void OrvaneEditor::updatePresetButtonText()
{
    // A negative index means that no preset is current.
    const auto& presets = audioProcessor->presetManager;
    presetButton.setButtonText (presets.currentIndex < 0 ? juce::String ("Presets...")
                                                         : presets.getPresetName (presets.currentIndex));
}

//==============================================================================
void OrvaneEditor::timerCallback()
{
    refreshEffectPageTexts();
    refreshModulationDisplays();
    repaintAnimatedAreas();

    // Parameter changes fall into undo steps of about two seconds each.
    if (++undoTickCounter >= ticksPerUndoTransaction)
    {
        undoTickCounter = 0;
        audioProcessor->beginUndoStep ({});
    }
}

void OrvaneEditor::repaintAnimatedAreas()
{
    // Everything else on the window's own background changes only with the page (which
    // repaints it) or with a module switching on or off, checked here.
    const auto modulesOn = modulesSwitchedOn();

    if (modulesOn != lastModulesOn || currentPage != lastPaintedPage)
    {
        lastModulesOn = modulesOn;
        lastPaintedPage = currentPage;
        repaint (focusPanelArea);
    }

    const auto level = juce::jmin (audioProcessor->outputPeak.load (std::memory_order_relaxed), 1.0f);

    // The glow's strongest stroke moves one 8-bit alpha step for a level change of about
    // 0.04: smaller changes would repaint the ring for nothing a listener could see.
    const auto glowChanged = std::abs (level - lastGlowLevel) >= glowRepaintStep
                          || ((level > glowThreshold) != (lastGlowLevel > glowThreshold));

    // Movement that stays at or below the threshold is skipped: 0 to 0.02 counts as changed yet
    // repaints nothing. Crossing the threshold repaints however small the step, and a negative
    // lastGlowLevel lets the ring through even on silence.
    if (glowChanged && (level > glowThreshold || lastGlowLevel > glowThreshold || lastGlowLevel < 0.0f))
    {
        // Holds the level last repainted, not the last one read, so slow drift adds up: 0.500,
        // 0.512, 0.524 repaints at the third.
        lastGlowLevel = level;

        // The frame's ring only: the spectrogram inside draws itself.
        repaint (glowArea.withHeight (spectrogramArea.getY() - glowArea.getY()));
        repaint (glowArea.withTop (spectrogramArea.getBottom()));
        repaint (glowArea.withWidth (spectrogramArea.getX() - glowArea.getX()));
        repaint (glowArea.withLeft (spectrogramArea.getRight()));
    }

    for (const auto module : { gatePage, compressPage, delayPage })
    {
        // A module that has just been switched off is covered by the panel repaint above.
        if ((modulesOn & (1u << module)) == 0)
            continue;

        const auto area = module == delayPage ? beatLampArea (module) : meterArea (module);

        if (! area.isEmpty())
            repaint (area);
    }
}

// A strip ending 9 pixels inside the card's right edge: for an edge at 300 it spans 251 to 291.
// Without a card the result is empty, which the caller skips.
juce::Rectangle<int> OrvaneEditor::meterArea (int module) const
{
    const auto card = modulePanels[(size_t) module];

    if (card.isEmpty())
        return {};

    return { card.getRight() - 49, card.getY() + 10, 40, 6 };
}

// Centred 13 pixels below the card's top, level with the strip from meterArea.
juce::Rectangle<int> OrvaneEditor::beatLampArea (int module) const
{
    const auto card = modulePanels[(size_t) module];

    if (card.isEmpty())
        return {};

    return { card.getRight() - 21, card.getY() + 8, 10, 10 };
}

// The help overlay is tested before the preset browser, so one Escape closes one of them.
// Returning true consumes the key; false lets JUCE offer it elsewhere.
bool OrvaneEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && helpOverlay.isVisible())
    {
        helpOverlay.setVisible (false);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey && presetBrowser.isVisible())
    {
        presetBrowser.setVisible (false);

        if (presetBrowser.onClose != nullptr)
            presetBrowser.onClose();

        return true;
    }

    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == 'Z' || code == 'z')
    {
        audioProcessor->undo();
        return true;
    }

    if (code == 'Y' || code == 'y')
    {
        audioProcessor->redo();
        return true;
    }

    return false;
}
