#pragma once

#include "ChainStrip.h"
#include "CustomLookAndFeel.h"
#include "DialogOwner.h"
#include "EditableSlider.h"
#include "EffectTab.h"
#include "SpectrogramComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class OrvaneProcessor;

/** The plug-in's editor window: a fixed logical canvas of 1150 x 720 pixels with the
    header (presets, A/B, undo, help, menu), the spectrogram and chain strip, the page
    band and the footer. Created by the processor on the message thread; the processor
    must outlive it. Everything here runs on the message thread. */
class OrvaneEditor : public juce::AudioProcessorEditor,
                     private juce::KeyListener,
                     private juce::Timer
{
public:
    static constexpr int canvasWidth = 1150;
    static constexpr int canvasHeight = 720;
    static constexpr int numPages = 22;        // 18 effect pages, LFO 1, LFO 2, sequencer, matrix
    static constexpr int numEffectPages = 18;
    static constexpr int openingPage = 1;      // the FREEZE page, in the "CAPTURE & PITCH" section
    static constexpr int timerHz = 30;
    static constexpr int tooltipDelayMs = 400;
    static constexpr int ticksPerUndoTransaction = 60;

    /** The editor's widget classes live in files of their own. */
    using EditableSlider = ::EditableSlider;

    explicit OrvaneEditor (OrvaneProcessor&);
    ~OrvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    using juce::AudioProcessorEditor::keyPressed;

    /** Shows page `page` (limited to 0..21); an effect page shows its whole section. */
    void selectPage (int page);

    /** The preset button shows the current preset's name, or "Presets..." when none is current. */
    void updatePresetButtonText();

    /** The knob bound to parameter `paramId`, or null when no knob is. */
    EditableSlider* knobFor (const juce::String& paramId) const;

    //==============================================================================
    // Members in construction order; destruction runs in reverse, so every attachment
    // goes before its control and the look and feel outlives every child.

    /** Attachments on the modulation routes; their callbacks touch knobs declared after
        them, so the destructor clears them before anything else. */
    std::vector<std::unique_ptr<juce::ParameterAttachment>> modAttachments;

    OrvaneProcessor* audioProcessor;            // non-owning
    CustomLookAndFeel customLookAndFeel;

    SpectrogramComponent spectrogram;           // live spectrum of the output, the input or their difference
    ChainStrip chainStrip;                      // the modules in chain order; a card opens its pages

    juce::TextButton presetButton;
    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton savePresetButton { "Save" };
    juce::TextButton randomizeButton { "RND" };
    juce::TextButton abButton { "A" };
    juce::TextButton abCopyButton { "Copy" };

    juce::ValueTree stateA, stateB;             // the A/B slots, copies of the parameter tree
    bool aIsCurrent = true;                     // slot A holds the state in use

    juce::TextButton undoButton { "Undo" };
    juce::TextButton redoButton { "Redo" };

    juce::TextButton updateButton { "Update available" };
    juce::TextButton menuButton { "..." };
    juce::TextButton helpButton { "?" };

    float uiScale = 1.0f;                       // zoom factor in use
    int currentPage = openingPage;              // 0..21

    /** A child of the editor, so tips follow the editor's zoom and two open editors never
        show the same tip twice. */
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMs };

    int undoTickCounter = 0;                    // timer ticks since the last automatic undo transaction

    std::array<EffectTab, numPages> effectTabs;

    /** The components each page shows (an effect page shows those of its whole section). */
    std::array<std::vector<juce::Component*>, numPages> pageComponents;

    /** Cards of the modules of the section on show, one per effect page; empty = no card. */
    std::array<juce::Rectangle<int>, numEffectPages> modulePanels;

    /** Dialogs the editor opened; destroying the editor closes them. */
    DialogOwner dialogs;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    void timerCallback() override;

    /** Fills `effectTabs` with the page table. */
    void buildEffectTabs();

    /** Fills `pageComponents` for the effect pages 0..17. */
    void buildPageLists();

    /** Places what page `page` shows; for an effect page, the cards of its section. */
    void layoutPage (int page);

    /** Knobs by the parameter they are bound to (filled as knobs are set up). */
    std::map<juce::String, EditableSlider*> knobsById;

    // The modulation pages (LFO 1, LFO 2, sequencer, matrix), the macros and the source chips.
    void setUpModulationControls();
    void layoutModulationPage (int page);
    void refreshModulationDisplays();   // from the timer

    // Value texts of the effect pages that depend on the frame size and sample rate.
    void refreshEffectPageTexts();      // from the timer

    // Presets: the browser, the save dialog and the update check.
    void showPresetBrowser();
    void showSavePresetDialog();
    void startUpdateCheck();
    void openDownloadPage();

    void setUpHeaderButtons();
    void switchAB();
    void paintPagePanel (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& title,
                         bool active, juce::Colour colour);
    void paintModuleCard (juce::Graphics&, int module);
    bool isModuleOn (int module) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};
