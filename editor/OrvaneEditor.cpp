#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

OrvaneEditor::OrvaneEditor (OrvaneProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      audioProcessor (&processorToEdit),
      spectrogram (processorToEdit.chain, processorToEdit.apvts),
      chainStrip (processorToEdit.apvts),
      presetBrowser (processorToEdit.presetManager, dialogs)
{
    // Laying out a page needs the dots and the page table, and the first layout runs in `setSize`.
    bypassDots = { &looperDot, &freezeDot, &shiftDot, &harmonizerDot, &blurDot, &morphDot,
                   &scrambleDot, &filterDot, &delayDot, &reverbDot, &gateDot, &compressDot,
                   &tiltDot, &formantDot, &stereoDot, &duckerDot, &crossSynthDot, &ringModDot };
    buildEffectTabs();
    setLookAndFeel (&customLookAndFeel);
    setSize (canvasWidth, canvasHeight);

    // `paint` covers every pixel, so the window's buffer need not be cleared before each repaint.
    setOpaque (true);

    addAndMakeVisible (resizeHandle);

    // The saved zoom is applied once the window exists, so the display it opens on limits it.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<OrvaneEditor> (this),
                                      savedScale = audioProcessor->editorScale.load()]
    {
        if (safeThis != nullptr)
            safeThis->setUiScale (savedScale);
    });

    addAndMakeVisible (spectrogram);
    addAndMakeVisible (chainStrip);
    chainStrip.onGroupSelected = [this] (int module) { selectPage (module); };

    addAndMakeVisible (presetButton);
    updatePresetButtonText();
    presetButton.setTooltip ("Open the preset browser");
    presetButton.onClick = [this] { showPresetBrowser(); };

    presetBrowser.onLoadPreset = [this] (int presetIndex)
    {
        audioProcessor->beginUndoStep ("Load Preset");
        loadPresetForUser (presetIndex);
        presetListChanged();
    };
    presetBrowser.onSaveRequested = [this] { showSavePresetDialog(); };
    presetBrowser.onPresetsChanged = [this] { presetListChanged(); };

    setUpHeaderButtons();

    addChildComponent (updateButton);
    updateButton.getProperties().set (propertyKeys::active, true);
    updateButton.setTooltip ("A newer version of Brindle is available.\nClick to open the download page.");
    updateButton.onClick = [this] { openDownloadPage(); };

    startUpdateCheck();

    addKeyListener (this);

    // A click anywhere in the window takes the keyboard focus, so the undo keys reach the
    // editor in hosts that do not focus plug-in windows on their own.
    setWantsKeyboardFocus (true);

    startTimerHz (timerHz);

    setUpEffectControls();
    buildPageLists();
    setUpEffectAccentColours();
    setUpModulationControls();
    finishBypassDots();

    selectPage (currentPage);

    addChildComponent (presetBrowser);
    presetBrowser.setBounds (0, 0, canvasWidth, canvasHeight);

    helpOverlay.setInterceptsMouseClicks (true, false);
    helpOverlay.setWantsKeyboardFocus (true);
    helpOverlay.setAlwaysOnTop (true);
    helpOverlay.setVisible (false);
    addChildComponent (helpOverlay);
    helpOverlay.setBounds (0, 0, canvasWidth, canvasHeight);
}

OrvaneEditor::~OrvaneEditor()
{
    dialogs.closeAll();

    // A menu window would outlive the editor it acts on; only one menu shows at a time,
    // so the one showing is this editor's.
    if (settingsMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    modAttachments.clear();
    removeKeyListener (this);
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvaneEditor::resized()
{
    spectrogram.setBounds (10, 42, 1130, 228);
    chainStrip.setBounds (10, 276, 1130, 64);
    resizeHandle.setBounds (1134, 704, 16, 16);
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

    lfo1Chip.setBounds (10, 600, 100, 26);
    lfo2Chip.setBounds (118, 600, 100, 26);
    envChip.setBounds (226, 600, 100, 26);
    seqChip.setBounds (10, 632, 100, 26);
    matrixButton.setBounds (118, 632, 208, 26);

    EditableSlider* const macroKnobs[] { &macro1Knob, &macro2Knob, &macro3Knob, &macro4Knob };

    for (size_t index = 0; index < std::size (macroKnobs); ++index)
    {
        const auto x = 360 + 70 * (int) index;
        macroKnobs[index]->setBounds (x, 606, 64, 64);
        macroKnobs[index]->caption.setBounds (x, 672, 64, 14);
    }

    dryWetKnob.setBounds (690, 606, 72, 72);
    dryWetKnob.caption.setBounds (690, 680, 72, 14);
    outputGainKnob.setBounds (770, 606, 72, 72);
    outputGainKnob.caption.setBounds (770, 680, 72, 14);
    fftSizeLabel.setBounds (862, 620, 60, 14);
    fftSizeBox.setBounds (862, 636, 60, 24);
    midiNoteToShiftToggle.setBounds (934, 620, 100, 24);
    midiFreezeToggleToggle.setBounds (934, 648, 100, 24);
}


OrvaneEditor::EditableSlider* OrvaneEditor::knobFor (const juce::String& paramId) const
{
    const auto found = knobsById.find (paramId);
    return found != knobsById.end() ? found->second : nullptr;
}
