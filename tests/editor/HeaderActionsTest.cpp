#include "EditorTestSupport.h"

#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"

using testSupport::EditorFixture;
using testSupport::plainValue;

namespace
{
/** Normalised values of every parameter, in the processor's order. */
std::vector<float> allValues (OrvaneProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

/** Names the parameters whose values differ exactly (no tolerance: undo must be exact). */
std::string differences (OrvaneProcessor& processor, const std::vector<float>& actual, const std::vector<float>& expected)
{
    std::string names;

    for (size_t index = 0; index < actual.size() && index < expected.size(); ++index)
        if (actual[index] != expected[index])
            names += processor.getParameters()[(int) index]->getName (64).toStdString() + " " + std::to_string (actual[index])
                     + " instead of " + std::to_string (expected[index]) + "; ";

    return names;
}

/** An editor on a processor whose user preset folder is empty, so stepping through the
    presets meets only the factory list. */
struct HeaderFixture
{
    testSupport::ScopedTemporaryHome home;
    EditorFixture f;
};

/** A knob turned as the user turns one: one gesture. */
void turnKnob (OrvaneProcessor& processor, const char* parameterId, float plain)
{
    auto* parameter = processor.apvts.getParameter (parameterId);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    parameter->endChangeGesture();
}

/** A button's click, delivered as the message loop delivers one. */
void click (juce::Button& button)
{
    button.triggerClick();
    testSupport::deliverPostedMessages();
}

/** Waits until the tree state has copied the parameters' values into its tree on its own. */
void letTheTreeCatchUp (OrvaneProcessor& processor)
{
    EXPECT_TRUE (testSupport::waitUntilTreeHoldsParameterValues (processor.apvts)) << "the tree never caught up";
}
} // namespace

TEST (HeaderActions, EachButtonActsOnParametersPresetsAndHistory)
{
    struct Case
    {
        const char* name;
        juce::TextButton OrvaneEditor::* button;
        bool undoFirst;              // undo the edit before the click (the redo case)
        bool changesParameters;
        bool changesPreset;
        const char* undoStep;        // the step undo would take back after the click
        bool isOneUndoStep;          // one undo restores the values from before the click, redo goes forward again
    };

    const Case cases[] {
        { "> loads the next preset", &OrvaneEditor::nextPresetButton, false, true, true, "Load Preset", true },
        { "< loads the previous preset", &OrvaneEditor::prevPresetButton, false, true, true, "Load Preset", true },
        { "RND randomises", &OrvaneEditor::randomizeButton, false, true, false, "Randomize", true },
        { "A/B switches to the other slot", &OrvaneEditor::abButton, false, true, false, "Switch A/B", true },
        { "Copy fills the other slot only", &OrvaneEditor::abCopyButton, false, false, false, "Edit", false },
        { "Undo takes the edit back", &OrvaneEditor::undoButton, false, true, false, "", false },
        { "Redo applies it again", &OrvaneEditor::redoButton, true, true, false, "Edit", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeaderFixture h;
        auto& processor = h.f.processor;
        auto& presets = processor.presetManager;

        // One edit in a step of its own, away from every preset's value.
        processor.beginUndoStep ("Edit");
        turnKnob (processor, paramIds::dryWet, 0.37f);
        turnKnob (processor, paramIds::outputGain, -3.3f);
        letTheTreeCatchUp (processor);

        if (c.undoFirst)
            processor.undo();

        const auto before = allValues (processor);
        const auto presetBefore = presets.currentIndex;

        click (h.f.editor.*(c.button));
        const auto after = allValues (processor);

        EXPECT_EQ (after != before, c.changesParameters);
        EXPECT_EQ (presets.currentIndex != presetBefore, c.changesPreset);
        EXPECT_EQ (processor.undoManager.getUndoDescription(), c.undoStep);

        if (c.changesPreset)
        {
            EXPECT_EQ (h.f.editor.presetButton.getButtonText(), presets.getPresetName (presets.currentIndex));
        }

        if (! c.isOneUndoStep)
            continue;

        // The tree's own flush runs in between and adds nothing to the history.
        letTheTreeCatchUp (processor);
        EXPECT_EQ (processor.undoManager.getUndoDescription(), c.undoStep);

        processor.undo();
        EXPECT_EQ (differences (processor, allValues (processor), before), "");
        letTheTreeCatchUp (processor);
        EXPECT_TRUE (processor.undoManager.canRedo());

        processor.redo();
        EXPECT_EQ (differences (processor, allValues (processor), after), "");

        // The edit before it is the step before.
        processor.undo();
        processor.undo();
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), testSupport::defaultPlainValue (processor, paramIds::dryWet));
    }
}

TEST (HeaderActions, ABSwitchAndPresetStepsAreUndoneOneAtATime)
{
    HeaderFixture h;
    auto& processor = h.f.processor;
    auto& editor = h.f.editor;

    const auto opened = allValues (processor);
    turnKnob (processor, paramIds::tiltAmount, 0.45f);
    const auto edited = allValues (processor);

    click (editor.abButton);       // to B: the state the editor opened with
    EXPECT_EQ (editor.abButton.getButtonText(), "B");
    EXPECT_EQ (differences (processor, allValues (processor), opened), "");

    click (editor.nextPresetButton);
    const auto preset = allValues (processor);
    ASSERT_NE (preset, opened);

    // Back through the preset load to B, through the switch to the edited A.
    processor.undo();
    EXPECT_EQ (differences (processor, allValues (processor), opened), "");
    processor.undo();
    EXPECT_EQ (differences (processor, allValues (processor), edited), "");

    processor.redo();
    processor.redo();
    EXPECT_EQ (differences (processor, allValues (processor), preset), "");

    // Restoring the host's state still starts a fresh history.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST (HeaderActions, RandomizeUndoIsExactWhateverTheTreeFlushTiming)
{
    // A knob turned just before RND, and Ctrl+Z at various delays after it: the tree state
    // picks parameter changes up on its own timer (20 to 500 ms), so each delay meets it at
    // another point. Undo must land exactly on the values of the moment before RND.
    HeaderFixture h;
    auto& processor = h.f.processor;
    auto& editor = h.f.editor;
    testSupport::HostWindow window (editor);
    ASSERT_TRUE (window.isReady());

    const int delaysMs[] { 0, 3, 17, 40, 90, 230, 520 };
    juce::Random random (20261217);

    for (const auto viaRealWindow : { false, true })
    {
        for (const auto delayMs : delaysMs)
        {
            SCOPED_TRACE ((viaRealWindow ? "real window, delay " : "in process, delay ") + std::to_string (delayMs));

            processor.beginUndoStep ("Edit");
            turnKnob (processor, paramIds::seqStep[28], random.nextFloat());
            turnKnob (processor, paramIds::dryWet, random.nextFloat());
            testSupport::pumpMessages (delayMs);
            const auto beforeRandomise = allValues (processor);

            if (viaRealWindow)
                ASSERT_TRUE (testSupport::clickThroughPeer (editor.randomizeButton, editor.randomizeButton.getLocalBounds().getCentre()));
            else
                click (editor.randomizeButton);

            ASSERT_NE (allValues (processor), beforeRandomise);
            testSupport::pumpMessages (delayMs);

            if (viaRealWindow)
                EXPECT_TRUE (testSupport::pressKeyThroughPeer (editor, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
            else
                processor.undo();

            EXPECT_EQ (differences (processor, allValues (processor), beforeRandomise), "");

            // Nothing arrives later either.
            testSupport::pumpMessages (delayMs + 30);
            EXPECT_EQ (differences (processor, allValues (processor), beforeRandomise), "");
            EXPECT_TRUE (processor.undoManager.canRedo());
        }
    }
}

TEST (HeaderActions, RandomizeUndoAndRedoTellTheHostTheValuesHeld)
{
    // The host's wrapper hears a parameter change as the value the parameter was handed. After
    // each action it must know the value every parameter holds (a step of 0.01 holds 0.37, not
    // the 0.3731 it was handed), or a host reading its values back after an undo keeps one the
    // undo never restored.
    HeaderFixture h;
    auto& processor = h.f.processor;
    auto& editor = h.f.editor;
    testSupport::ToldValues told (processor);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto before = allValues (processor);

        click (editor.randomizeButton);
        const auto randomised = allValues (processor);
        ASSERT_NE (randomised, before);
        EXPECT_EQ (told.differencesFromHeld(), "");

        click (editor.undoButton);
        EXPECT_EQ (differences (processor, allValues (processor), before), "");
        EXPECT_EQ (told.differencesFromHeld(), "");

        click (editor.redoButton);
        EXPECT_EQ (differences (processor, allValues (processor), randomised), "");
        EXPECT_EQ (told.differencesFromHeld(), "");

        click (editor.undoButton);
    }
}

TEST (HeaderActions, KeysWithAndWithoutCtrl)
{
    EditorFixture f;
    testSupport::HostWindow window (f.editor);
    ASSERT_TRUE (window.isReady());

    f.processor.beginUndoStep ("Edit");
    turnKnob (f.processor, paramIds::dryWet, 0.2f);
    const auto escape = juce::KeyPress (juce::KeyPress::escapeKey);
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0);

    struct Case
    {
        const char* name;
        bool helpOpen;
        juce::KeyPress key;
        bool handled;
        bool helpOpenAfter;
        float dryWetAfter;
    };

    const auto openValue = testSupport::defaultPlainValue (f.processor, paramIds::dryWet);
    const Case cases[] {
        { "Escape with nothing open is not ours", false, escape, false, false, 0.2f },
        { "Escape closes the help", true, escape, true, false, 0.2f },
        { "Ctrl+Z undoes with the help open, which stays", true, ctrlZ, true, true, openValue },
        { "Ctrl+Y redoes", false, juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0), true, false, 0.2f },
        { "Z without Ctrl is not ours", false, juce::KeyPress ('z'), false, false, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.helpOpen != f.editor.helpOverlay.isVisible())
            click (f.editor.helpButton);

        ASSERT_EQ (f.editor.helpOverlay.isVisible(), c.helpOpen);
        EXPECT_EQ (testSupport::pressKeyThroughPeer (f.editor, c.key), c.handled);
        EXPECT_EQ (f.editor.helpOverlay.isVisible(), c.helpOpenAfter);
        EXPECT_NEAR (plainValue (f.processor, paramIds::dryWet), c.dryWetAfter, 1.0e-6f);
    }
}

TEST (HeaderActions, AClickGivesTheEditorTheKeyboardFocus)
{
    EditorFixture f;
    testSupport::HostWindow window (f.editor);
    ASSERT_TRUE (window.isReady());
    ASSERT_TRUE (testSupport::focusWindow (f.editor));   // the window system's own focus events have arrived

    struct Case
    {
        const char* name;
        juce::Component* target;
        juce::Point<int> point;
    };

    const Case cases[] {
        { "the window's background beside the title", &f.editor, { 220, 20 } },
        { "a header button", &f.editor.abCopyButton, { 10, 10 } },
        { "the focus panel", &f.editor, { 600, 570 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component::unfocusAllComponents();
        testSupport::deliverPostedMessages();
        ASSERT_FALSE (f.editor.hasKeyboardFocus (true));

        ASSERT_TRUE (testSupport::clickThroughPeer (*c.target, c.point));
        EXPECT_TRUE (f.editor.hasKeyboardFocus (true));
    }

    // The keys now reach the editor.
    f.processor.beginUndoStep ("Edit");
    turnKnob (f.processor, paramIds::dryWet, 0.2f);
    EXPECT_TRUE (testSupport::pressKeyThroughPeer (f.editor, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (plainValue (f.processor, paramIds::dryWet), testSupport::defaultPlainValue (f.processor, paramIds::dryWet));
}

TEST (HeaderActions, PaintedMetersGlowAndLampFollowTheProcessor)
{
    EditorFixture f;
    auto& processor = f.processor;
    auto& editor = f.editor;

    struct Case
    {
        const char* name;
        int page;
        const char* enableId;
        std::atomic<float>* reduction;
        float value;
        int expectedFillPixels;   // width of the meter's fill, 0 for none
    };

    const Case meters[] {
        { "gate at half reduction", 10, paramIds::gateEnable, &processor.spectralGate.gainReduction, 0.5f, 19 },
        { "gate at none", 10, paramIds::gateEnable, &processor.spectralGate.gainReduction, 0.0f, 0 },
        { "compressor beyond full", 11, paramIds::compressEnable, &processor.spectralCompress.gainReduction, 1.7f, 38 },
    };

    for (const auto& c : meters)
    {
        SCOPED_TRACE (c.name);
        testSupport::setParameter (processor.apvts, c.enableId, 1.0f);
        c.reduction->store (c.value);
        editor.selectPage (c.page);

        const auto card = editor.modulePanels[(size_t) c.page];
        const auto image = f.snapshot();
        int filled = 0;

        for (int x = card.getRight() - 48; x < card.getRight() - 10; ++x)
            filled += testSupport::colourDistance (image.getPixelAt (x, card.getY() + 13), paletteGroupDynamics) < 60 ? 1 : 0;

        EXPECT_NEAR (filled, c.expectedFillPixels, 2);
    }

    // The glow: none below 0.02, the same at 1.5 as at 1.0.
    const auto glowPixel = [&] (float peak)
    {
        processor.outputPeak.store (peak);
        return f.snapshot().getPixelAt (7, 150);
    };
    const auto none = glowPixel (0.01f);
    const auto full = glowPixel (1.0f);
    EXPECT_GT (testSupport::colourDistance (none, full), 8);
    EXPECT_EQ (glowPixel (1.5f), full);

    // The beat lamp: only with the delay on.
    editor.selectPage (8);
    const auto lampCentre = editor.modulePanels[8].getTopRight() + juce::Point<int> (-16, 13);
    const auto lamp = [&] { return f.snapshot().getPixelAt (lampCentre.x, lampCentre.y); };
    testSupport::setParameter (processor.apvts, paramIds::delayEnable, 0.0f);
    const auto off = lamp();
    testSupport::setParameter (processor.apvts, paramIds::delayEnable, 1.0f);
    EXPECT_GT (testSupport::colourDistance (lamp(), off), 10);
}

TEST (HeaderActions, ClosingTheEditorClosesItsAboutBoxOrMenu)
{
    struct Case
    {
        const char* name;
        std::function<void (OrvaneEditor&)> open;
        int topLevelWindows;   // opened besides the host's window
    };

    const Case cases[] {
        { "the about box", [] (OrvaneEditor& e) { e.showAboutBox(); }, 1 },
        { "two about boxes", [] (OrvaneEditor& e) { e.showAboutBox(); e.showAboutBox(); }, 2 },
        { "the settings menu", [] (OrvaneEditor& e) { e.showSettingsMenu(); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto windowsBefore = testSupport::countTopLevelWindows();
        const auto desktopBefore = juce::Desktop::getInstance().getNumComponents();
        {
            EditorFixture f;
            testSupport::HostWindow window (f.editor);
            c.open (f.editor);
            testSupport::pumpUntil ([&] { return testSupport::countTopLevelWindows() == windowsBefore + c.topLevelWindows
                                                 && juce::Desktop::getInstance().getNumComponents() >= desktopBefore + 2; });
            ASSERT_EQ (testSupport::countTopLevelWindows(), windowsBefore + c.topLevelWindows);
            ASSERT_GE (juce::Desktop::getInstance().getNumComponents(), desktopBefore + 2);   // the host window and what opened

            testSupport::closeEditor (f.processor, f.ownedEditor);
        }
        testSupport::pumpUntil ([&] { return testSupport::countTopLevelWindows() == windowsBefore
                                             && juce::Desktop::getInstance().getNumComponents() == desktopBefore
                                             && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        EXPECT_EQ (testSupport::countTopLevelWindows(), windowsBefore);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}
