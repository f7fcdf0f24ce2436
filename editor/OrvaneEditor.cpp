#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "engine/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

OrvaneEditor::OrvaneEditor (OrvaneProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      audioProcessor (&processorToEdit),
      spectrogram (processorToEdit.chain, processorToEdit.apvts),
      chainStrip (processorToEdit.apvts)
{
    buildEffectTabs();
    setLookAndFeel (&customLookAndFeel);
    setSize (canvasWidth, canvasHeight);

    addAndMakeVisible (spectrogram);
    addAndMakeVisible (chainStrip);
    chainStrip.onGroupSelected = [this] (int module) { selectPage (module); };

    addAndMakeVisible (presetButton);
    updatePresetButtonText();
    presetButton.setTooltip ("Open the preset browser");
    presetButton.onClick = [this] { showPresetBrowser(); };

    setUpHeaderButtons();

    addChildComponent (updateButton);
    updateButton.getProperties().set (propertyKeys::active, true);
    updateButton.setTooltip ("A newer version of Brindle is available.\nClick to open the download page.");
    updateButton.onClick = [this] { openDownloadPage(); };

    startUpdateCheck();

    addKeyListener (this);
    startTimerHz (timerHz);

    buildPageLists();
    setUpModulationControls();

    selectPage (currentPage);
}

OrvaneEditor::~OrvaneEditor()
{
    dialogs.closeAll();
    modAttachments.clear();
    removeKeyListener (this);
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvaneEditor::resized()
{
    spectrogram.setBounds (10, 42, 1130, 228);
    chainStrip.setBounds (10, 276, 1130, 64);
    prevPresetButton.setBounds (300, 6, 28, 24);
    presetButton.setBounds (330, 6, 280, 24);
    nextPresetButton.setBounds (612, 6, 28, 24);
    savePresetButton.setBounds (646, 6, 50, 24);
    randomizeButton.setBounds (700, 6, 42, 24);
    abButton.setBounds (748, 6, 32, 24);
    abCopyButton.setBounds (784, 6, 48, 24);
    updateButton.setBounds (850, 6, 114, 24);
    helpButton.setBounds (972, 6, 30, 24);
    undoButton.setBounds (1010, 6, 45, 24);
    redoButton.setBounds (1058, 6, 45, 24);
    menuButton.setBounds (1108, 6, 30, 24);

    layoutPage (currentPage);
}


OrvaneEditor::EditableSlider* OrvaneEditor::knobFor (const juce::String& paramId) const
{
    const auto found = knobsById.find (paramId);
    return found != knobsById.end() ? found->second : nullptr;
}
