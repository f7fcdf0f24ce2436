#pragma once

#include "BypassDot.h"
#include "ChainStrip.h"
#include "CustomLookAndFeel.h"
#include "DialogOwner.h"
#include "DraggableChip.h"
#include "EditableSlider.h"
#include "EffectTab.h"
#include "HelpOverlay.h"
#include "LFODisplay.h"
#include "ModMatrixRow.h"
#include "PresetBrowser.h"
#include "ResizeHandle.h"
#include "SpectrogramComponent.h"

#include "engine/ModMatrix.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class OrvaneProcessor;

/** The plug-in's editor window: a fixed logical canvas of 1150 x 720 pixels with the
    header (presets, A/B, undo, help, menu), the spectrogram and chain strip, the page
    band and the footer. Created by the processor on the message thread; the processor
    must outlive it. Everything here runs on the message thread. */
class OrvaneEditor : public juce::AudioProcessorEditor,
                     public juce::DragAndDropContainer,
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
    using BypassDot = ::BypassDot;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using DraggableChip = ::DraggableChip;
    using ResizeHandle = ::ResizeHandle;

    explicit OrvaneEditor (OrvaneProcessor&);
    ~OrvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    using juce::AudioProcessorEditor::keyPressed;

    /** The host's content scale (its display scaling); composed with the zoom. */
    void setScaleFactor (float newScale) override;

    /** Applies a zoom factor: limited to 0.7..2.0 and to what the display's user area
        holds at the host's scale (never below 0.7), stored in the processor's
        "editorScale". The logical canvas stays 1150 x 720. */
    void setUiScale (float wantedScale);

    /** Opens the settings menu under the "..." button; dismissing it does nothing. */
    void showSettingsMenu();

    /** The settings menu: the zoom submenu (the choice in use ticked) and the about item. */
    juce::PopupMenu createSettingsMenu();

    /** Opens the about box; the editor closes it when it is destroyed. */
    void showAboutBox();

    /** The about box's message. */
    static juce::String aboutText();

    /** Shows page `page` (limited to 0..21); an effect page shows its whole section. */
    void selectPage (int page);

    /** The preset button shows the current preset's name, or "Presets..." when none is current. */
    void updatePresetButtonText();

    /** The knob bound to parameter `paramId`, or null when no knob is. */
    EditableSlider* knobFor (const juce::String& paramId) const;

    /** Makes `knob` a captioned rotary knob bound to parameter `paramId`, with a value
        bubble, and double-click (or Alt-click) back to the parameter's default. Replaces
        any earlier binding of the knob. */
    void setupKnob (EditableSlider& knob, juce::AudioProcessorValueTreeState& parameters,
                    const juce::String& paramId, const juce::String& captionText);

    /** Stores `colour` as the "accentColour" property of every component of `components`
        (the look and feel draws the knob's arc and glow in it); does not repaint. */
    static void setAccentColour (juce::Colour colour, std::initializer_list<juce::Component*> components);

    /** Shows `suffix` after the parameter's own value text. */
    static void applySuffix (juce::Slider& slider, const juce::String& suffix);

    /** The choices of choice parameter `paramId`; empty when it is missing or of another kind. */
    juce::StringArray parameterChoices (const juce::String& paramId) const;

    /** Makes `knob` the target of modulation destination `destination` (1..27): drops on
        it route a source there, and it shows the routes and modulation of that destination. */
    void registerModTarget (EditableSlider& knob, int destination);

    /** Routes source chip `sourceId` ("lfo1", "lfo2", "env", "seq") to `destination`,
        reusing that pair's route, else an empty one, else one of negligible amount, else
        route 4. Other identifiers and destinations below 1 change nothing. */
    void assignModSource (const juce::String& sourceId, int destination);

    /** Sets or removes "modAmount" on every registered knob from the route parameters. */
    void refreshModDisplay();

    /** Sets or removes "modPos" on `knob` from the routes and source values the audio
        thread used in its last block. */
    void refreshModPosition (EditableSlider& knob, int destination);

    //==============================================================================
    // Members in construction order; destruction runs in reverse, so every attachment
    // goes before its control and the look and feel outlives every child.

    /** The knob of each modulation destination, indexed by ModDestination (0 stays null). */
    std::array<EditableSlider*, numModDestinations> modTargets {};

    /** Attachments on the modulation routes; their callbacks touch knobs declared after
        them, so the destructor clears them before anything else. */
    std::vector<std::unique_ptr<juce::ParameterAttachment>> modAttachments;

    OrvaneProcessor* audioProcessor;            // non-owning
    CustomLookAndFeel customLookAndFeel;

    SpectrogramComponent spectrogram;           // live spectrum of the output, the input or their difference
    ChainStrip chainStrip;                      // the modules in chain order; a card opens its pages

    juce::TextButton presetButton;
    PresetBrowser presetBrowser;                // overlay over the whole canvas, hidden until the preset button opens it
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

    EditableSlider macro1Knob, macro2Knob, macro3Knob, macro4Knob;   // footer, always visible

    // Cross-synthesis (page 16).
    EditableSlider crossSynthBlendKnob;
    juce::ComboBox crossSynthModeBox;
    std::unique_ptr<ComboBoxAttachment> crossSynthModeAttachment;
    BypassDot crossSynthDot;
    std::unique_ptr<ButtonAttachment> crossSynthEnableAttachment;

    // Ducker (page 15).
    EditableSlider duckerAmountKnob, duckerThresholdKnob, duckerReleaseKnob;
    BypassDot duckerDot;
    std::unique_ptr<ButtonAttachment> duckerEnableAttachment;

    juce::TextButton updateButton { "Update available" };
    juce::TextButton menuButton { "..." };
    juce::TextButton helpButton { "?" };

    /** Explains the window; shown and hidden by "?", closed by a press or Escape. */
    HelpOverlay helpOverlay;

    float uiScale = 1.0f;                       // zoom factor in use, written only by setUiScale
    int currentPage = openingPage;              // 0..21

    ResizeHandle resizeHandle { *this };        // the corner grip that zooms

    /** A child of the editor, so tips follow the editor's zoom and two open editors never
        show the same tip twice. */
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMs };

    int undoTickCounter = 0;                    // timer ticks since the last automatic undo transaction
    int lastFftSize = -1;                       // frame size the time texts were last written for
    double lastSampleRate = -1.0;               // sample rate (Hz) the time texts were last written for

    std::array<EffectTab, numPages> effectTabs;

    /** The components each page shows (an effect page shows those of its whole section). */
    std::array<std::vector<juce::Component*>, numPages> pageComponents;

    /** The effects' bypass dots by page index (non-owning). */
    std::array<BypassDot*, numEffectPages> bypassDots {};

    /** Cards of the modules of the section on show, one per effect page; empty = no card. */
    std::array<juce::Rectangle<int>, numEffectPages> modulePanels;

    // Modulation source chips: a click opens the source's page, a drag routes it to a knob.
    DraggableChip lfo1Chip { "LFO 1" };
    DraggableChip lfo2Chip { "LFO 2" };
    DraggableChip envChip { "ENV" };
    DraggableChip seqChip { "SEQ" };
    juce::TextButton matrixButton { "MATRIX" };

    // Footer: always shown, placed by `resized`.
    EditableSlider outputGainKnob, dryWetKnob;
    juce::ComboBox fftSizeBox;
    juce::Label fftSizeLabel;
    std::unique_ptr<ComboBoxAttachment> fftSizeAttachment;

    // The effect pages' controls, each effect's switch last.
    juce::ComboBox freezeModeBox;
    juce::Label freezeModeLabel;
    std::unique_ptr<ComboBoxAttachment> freezeModeAttachment;
    BypassDot freezeDot;
    std::unique_ptr<ButtonAttachment> freezeActiveAttachment;

    EditableSlider shiftSemitonesKnob;
    BypassDot shiftDot;
    std::unique_ptr<ButtonAttachment> shiftEnableAttachment;

    EditableSlider gateThresholdKnob;
    BypassDot gateDot;
    std::unique_ptr<ButtonAttachment> gateEnableAttachment;

    EditableSlider tiltAmountKnob;
    BypassDot tiltDot;
    std::unique_ptr<ButtonAttachment> tiltEnableAttachment;

    EditableSlider blurDecayKnob;
    BypassDot blurDot;
    std::unique_ptr<ButtonAttachment> blurEnableAttachment;

    EditableSlider scrambleAmountKnob, scrambleSeedKnob;
    BypassDot scrambleDot;
    std::unique_ptr<ButtonAttachment> scrambleEnableAttachment;

    EditableSlider morphAmountKnob;
    BypassDot morphDot;
    std::unique_ptr<ButtonAttachment> morphEnableAttachment;

    EditableSlider compressThresholdKnob, compressRatioKnob;
    BypassDot compressDot;
    std::unique_ptr<ButtonAttachment> compressEnableAttachment;

    EditableSlider harmonizerIntervalKnob, harmonizerMixKnob;
    BypassDot harmonizerDot;
    std::unique_ptr<ButtonAttachment> harmonizerEnableAttachment;

    EditableSlider ringModFreqKnob;
    BypassDot ringModDot;
    std::unique_ptr<ButtonAttachment> ringModEnableAttachment;

    EditableSlider formantShiftKnob;
    BypassDot formantDot;
    std::unique_ptr<ButtonAttachment> formantEnableAttachment;

    EditableSlider filterLowCutKnob, filterHighCutKnob;
    BypassDot filterDot;
    std::unique_ptr<ButtonAttachment> filterEnableAttachment;

    EditableSlider delayTimeKnob, delayCurveKnob, delayFeedbackKnob, delayMixKnob;
    juce::ToggleButton delaySyncToggle { "SYNC" };
    std::unique_ptr<ButtonAttachment> delaySyncAttachment;
    juce::ComboBox delaySyncDivBox;
    std::unique_ptr<ComboBoxAttachment> delaySyncDivAttachment;
    BypassDot delayDot;
    std::unique_ptr<ButtonAttachment> delayEnableAttachment;

    EditableSlider reverbDecayKnob, reverbDiffusionKnob, reverbPreDelayKnob, reverbMixKnob;
    BypassDot reverbDot;
    std::unique_ptr<ButtonAttachment> reverbEnableAttachment;

    EditableSlider looperSpeedKnob;
    BypassDot looperDot;
    std::unique_ptr<ButtonAttachment> looperActiveAttachment;

    EditableSlider stereoWidthKnob;
    juce::ComboBox stereoModeBox;
    std::unique_ptr<ComboBoxAttachment> stereoModeAttachment;
    BypassDot stereoDot;
    std::unique_ptr<ButtonAttachment> stereoEnableAttachment;

    // LFO 1 page.
    LFODisplay lfo1Display;
    EditableSlider lfo1RateKnob, lfo1PhaseKnob;
    juce::ComboBox lfo1ShapeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lfo1ShapeAttachment;
    juce::ToggleButton lfo1SyncToggle { "SYNC" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo1SyncAttachment;
    juce::ComboBox lfo1SyncDivBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lfo1SyncDivAttachment;
    juce::ToggleButton lfo1UniToggle { "UNI" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo1UniAttachment;
    juce::ToggleButton lfo1SongToggle { "SONG" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo1SongAttachment;

    // LFO 2 page.
    LFODisplay lfo2Display;
    EditableSlider lfo2RateKnob, lfo2PhaseKnob;
    juce::ComboBox lfo2ShapeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lfo2ShapeAttachment;
    juce::ToggleButton lfo2SyncToggle { "SYNC" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo2SyncAttachment;
    juce::ComboBox lfo2SyncDivBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lfo2SyncDivAttachment;
    juce::ToggleButton lfo2UniToggle { "UNI" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo2UniAttachment;
    juce::ToggleButton lfo2SongToggle { "SONG" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfo2SongAttachment;

    // Modulation matrix page: routes 1 to 4.
    std::array<ModMatrixRow, 4> modMatrixRows;

    // Step sequencer page.
    std::array<juce::Slider, 32> seqStepSliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 32> seqStepAttachments;
    juce::ComboBox seqStepsBox;
    juce::Label seqStepsLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> seqStepsAttachment;
    juce::ComboBox seqDivBox;
    juce::Label seqDivLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> seqDivAttachment;
    int lastSeqSteps = -1;   // step count ("seqSteps") the sequencer page was last laid out for

    // Footer MIDI switches.
    juce::ToggleButton midiNoteToShiftToggle { "Note>Shift" };
    std::unique_ptr<ButtonAttachment> midiNoteToShiftAttachment;
    juce::ToggleButton midiFreezeToggleToggle { "Note>Freeze" };
    std::unique_ptr<ButtonAttachment> midiFreezeToggleAttachment;

    /** Dialogs the editor opened; destroying the editor closes them. */
    DialogOwner dialogs;

    /** The host's content scale; the editor's transform is the zoom times this. */
    float hostScale = 1.0f;

    /** The settings menu is showing; the destructor closes it. */
    bool settingsMenuOpen = false;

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

    // The effect pages' and the footer's controls.
    void setUpEffectControls();
    void setUpEffectAccentColours();
    void finishBypassDots();
    void installValueFormatters();
    void bindComboBox (juce::ComboBox&, std::unique_ptr<ComboBoxAttachment>&, const juce::String& paramId,
                       const juce::StringArray& items);
    void bindToggle (juce::Button&, std::unique_ptr<ButtonAttachment>&, const juce::String& paramId);
    void setUpComboLabel (juce::Label&, const juce::String& text);
    void layoutEffectSection (int page);

    /** The sequencer's step count (4, 8, 16 or 32) from "seqSteps". */
    int sequencerStepsShown() const;

    // The modulation pages (LFO 1, LFO 2, sequencer, matrix), the macros and the source chips.
    void setUpModulationControls();
    void layoutModulationPage (int page);
    void refreshModulationDisplays();   // from the timer
    void lightModulationChips (int page);   // the chip of the page on show is drawn as selected
    void paintLfoChipIcon (juce::Graphics&, juce::Rectangle<float> area, const char* shapeParamId, int lfo);
    void paintEnvelopeChipIcon (juce::Graphics&, juce::Rectangle<float> area);

    // Value texts of the effect pages that depend on the frame size and sample rate.
    void refreshEffectPageTexts();      // from the timer

    // Presets: the browser, the save dialog and the update check.
    void showPresetBrowser();
    void showSavePresetDialog();
    void startUpdateCheck();
    void openDownloadPage();
    void saveUserPreset (const juce::String& name);   // after the save dialog, and after "Replace"
    void presetListChanged();                         // the button text, and the browser when open
    void loadPresetForUser (int index);               // browser rows, previous and next: a failure is shown

    void setUpHeaderButtons();
    void switchAB();
    void toggleHelpOverlay();
    void applyTransform();

    /** Repaints only what the timer animates (glow, meters, beat lamp) and what changed
        since the last tick (the focus panel when a module of its section switched). */
    void repaintAnimatedAreas();
    juce::Rectangle<int> meterArea (int module) const;
    juce::Rectangle<int> beatLampArea (int module) const;

    float lastGlowLevel = -1.0f;                // output level the glow was last drawn for
    juce::uint32 lastModulesOn = 0;             // enable flags of the 18 modules seen by the previous tick
    int lastPaintedPage = -1;
    void paintPagePanel (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& title,
                         bool active, juce::Colour colour);
    void paintModuleCard (juce::Graphics&, int module);
    bool isModuleOn (int module) const;

    /** Everything of the window's own painting that changes only with the page, the modules
        switched on and the zoom: drawn into `backgroundCache` when one of them changes, then
        copied, so the 30 Hz repaints of the meters, lamp and glow never draw it again. */
    void paintBackground (juce::Graphics&);
    void paintLiveParts (juce::Graphics&);   // the glow, the meters and the beat lamp
    juce::uint32 modulesSwitchedOn() const;

    juce::Image backgroundCache;
    float backgroundCacheScale = 0.0f;          // physical pixels per logical pixel it was drawn at
    int backgroundCachePage = -1;
    juce::uint32 backgroundCacheModules = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};
