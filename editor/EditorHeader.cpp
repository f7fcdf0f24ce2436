#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "engine/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

//==============================================================================
void OrvaneEditor::setUpHeaderButtons()
{
    auto& presets = audioProcessor->presetManager;

    addAndMakeVisible (prevPresetButton);
    prevPresetButton.onClick = [this, &presets]
    {
        presets.loadPreviousPreset();
        updatePresetButtonText();
    };

    addAndMakeVisible (nextPresetButton);
    nextPresetButton.onClick = [this, &presets]
    {
        presets.loadNextPreset();
        updatePresetButtonText();
    };

    addAndMakeVisible (savePresetButton);
    savePresetButton.setTooltip ("Save current settings as a user preset");
    savePresetButton.onClick = [this] { showSavePresetDialog(); };

    addAndMakeVisible (randomizeButton);
    randomizeButton.setTooltip ("Randomize effect parameters within safe ranges");
    randomizeButton.onClick = [this]
    {
        audioProcessor->undoManager.beginNewTransaction ("Randomize");
        audioProcessor->randomiseParameters();
    };

    stateA = audioProcessor->apvts.copyState();
    stateB = audioProcessor->apvts.copyState();

    addAndMakeVisible (abButton);
    abButton.setTooltip ("Switch between A/B parameter states");
    abButton.onClick = [this] { switchAB(); };

    addAndMakeVisible (abCopyButton);
    abCopyButton.setTooltip ("Copy current state to the other A/B slot");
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

    addAndMakeVisible (helpButton);
    helpButton.setTooltip ("What does everything do?");
}

void OrvaneEditor::switchAB()
{
    auto& parameters = audioProcessor->apvts;

    auto& leaving = aIsCurrent ? stateA : stateB;
    auto& entering = aIsCurrent ? stateB : stateA;

    // The live tree gets a copy, so a slot never aliases the tree the knobs edit.
    // Replacing the state also clears the undo history.
    leaving = parameters.copyState();
    parameters.replaceState (entering.createCopy());
    aIsCurrent = ! aIsCurrent;
    abButton.setButtonText (aIsCurrent ? "A" : "B");
}

void OrvaneEditor::updatePresetButtonText()
{
    const auto& presets = audioProcessor->presetManager;
    presetButton.setButtonText (presets.currentIndex < 0 ? juce::String ("Presets...")
                                                         : presets.getPresetName (presets.currentIndex));
}

//==============================================================================
void OrvaneEditor::timerCallback()
{
    refreshEffectPageTexts();
    refreshModulationDisplays();
    repaint();

    // Parameter changes fall into undo steps of about two seconds each.
    if (++undoTickCounter >= ticksPerUndoTransaction)
    {
        undoTickCounter = 0;
        audioProcessor->undoManager.beginNewTransaction();
    }
}

bool OrvaneEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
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
