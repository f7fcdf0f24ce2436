#include "EditorTestSupport.h"

#include "editor/EditorDialog.h"
#include "editor/ThemePalette.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <functional>

using testSupport::colourNear;

namespace
{
const juce::Colour buttonFace { 0xFF141426 };   // the editor's idle text button
constexpr float magnification = 2.0f;           // text stems cover whole pixels
constexpr int textBrightness = 0xC0;            // brighter than anything but text on these dark faces

struct DialogFixture
{
    DialogFixture()
    {
        // A user preset to replace and to delete, and a folder where one preset's file would go.
        manager().saveUserPreset ("Pad");
        manager().getPresetsFolder().getChildFile ("Blocked.orvpreset").createDirectory();
    }

    OrvaneEditor& editor() { return editorFixture->editor; }
    PresetManager& manager() { return editorFixture->processor.presetManager; }

    /** Opens the save dialog from the header, types `name` and presses "Save". */
    void saveAs (const juce::String& name)
    {
        editor().savePresetButton.triggerClick();
        ASSERT_TRUE (testSupport::pumpUntil ([] { return testSupport::currentDialog() != nullptr; }));
        testSupport::currentDialog()->getTextEditor ("presetName")->setText (name);
        ASSERT_TRUE (testSupport::pressDialogButton ("Save"));
    }

    testSupport::ScopedTemporaryHome home;
    std::unique_ptr<testSupport::EditorFixture> editorFixture = std::make_unique<testSupport::EditorFixture>();
};

/** The dialog now showing, drawn at the magnification. */
juce::Image drawDialog (juce::AlertWindow& dialog)
{
    return dialog.createComponentSnapshot (dialog.getLocalBounds(), true, magnification);
}

juce::Rectangle<int> onImage (juce::Rectangle<int> logical)
{
    return (logical.toFloat() * magnification).getSmallestIntegerContainer();
}

/** The editor's palette, measured on a drawn dialog: the panel colour behind everything,
    the dimmed accent on the frame, the main text colour on every text, the editor's own
    buttons and a text field on the darkest background. */
void expectDialogInThePalette (juce::AlertWindow& dialog)
{
    const auto image = drawDialog (dialog);

    EXPECT_TRUE (colourNear (testSupport::mostCommonColour (image, image.getBounds()), palettePanel, 2)) << "background";
    EXPECT_TRUE (colourNear (image.getPixelAt (0, image.getHeight() / 2), paletteAccentDim, 3)) << "frame";
    EXPECT_TRUE (colourNear (testSupport::mostCommonColour (image, image.getBounds(), textBrightness), paletteText, 2)) << "text";

    auto buttons = 0;

    for (auto* child : dialog.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            ++buttons;
            EXPECT_TRUE (colourNear (testSupport::mostCommonColour (image, onImage (button->getBounds())), buttonFace, 2))
                << "button " << button->getButtonText();
        }

        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && field->isVisible()
                                                                    && ! field->isReadOnly())
        {
            EXPECT_TRUE (colourNear (testSupport::mostCommonColour (image, onImage (field->getBounds())), paletteBackground, 2))
                << "text field " << field->getName();
        }
    }

    EXPECT_GE (buttons, 1);
}
} // namespace

TEST (EditorDialog, EveryDialogTheEditorOpensDrawsInThePalette)
{
    DialogFixture f;

    struct Case
    {
        const char* title;
        std::function<void()> open;
        const char* closeWith;
    };

    const Case cases[] {
        { "Save Preset", [&] { f.editor().savePresetButton.triggerClick(); }, "Cancel" },
        { "Replace Preset", [&] { f.saveAs ("Pad"); }, "Cancel" },
        { "Preset Not Saved", [&] { f.saveAs ("Blocked"); }, "OK" },
        { "Delete Preset", [&] { f.editor().presetBrowser.confirmDeletePreset (f.manager().findUserPreset ("Pad")); }, "Cancel" },
        { "Brindle", [&] { f.editor().showAboutBox(); }, "OK" },
        { "Dry/Wet", [&] { f.editor().dryWetKnob.showValueEntry(); }, "Cancel" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        c.open();
        ASSERT_TRUE (testSupport::pumpUntil ([&]
        {
            auto* dialog = testSupport::currentDialog();
            return dialog != nullptr && dialog->getName() == c.title;
        }));

        auto* dialog = testSupport::currentDialog();
        EXPECT_NE (dynamic_cast<EditorDialog*> (dialog), nullptr);
        expectDialogInThePalette (*dialog);

        ASSERT_TRUE (testSupport::pressDialogButton (c.closeWith));
        ASSERT_TRUE (testSupport::pumpUntil ([] { return testSupport::currentDialog() == nullptr; }));
    }
}

TEST (EditorDialog, ADialogLeftOpenWhenTheEditorClosesStillDrawsAndCloses)
{
    const testSupport::AssertionCounter assertions;
    const auto windowsBefore = testSupport::countTopLevelWindows();

    // An owner that outlives the editor; the knob hands its value window to it.
    DialogOwner survivor;
    testSupport::ProcessorFixture audio;
    auto& processor = *audio.processor;
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditorIfNeeded());
    auto& knob = dynamic_cast<OrvaneEditor&> (*owned).dryWetKnob;
    const auto dryWetBefore = processor.apvts.getRawParameterValue (paramIds::dryWet)->load();

    knob.dialogs = &survivor;
    knob.showValueEntry();
    auto* dialog = testSupport::currentDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("value")->setText ("0.25");

    testSupport::closeEditor (processor, owned);

    ASSERT_EQ (testSupport::currentDialog(), dialog);
    expectDialogInThePalette (*dialog);

    // "Set" finds no knob: nothing is written, and the window goes.
    ASSERT_TRUE (testSupport::pressDialogButton ("Set"));
    EXPECT_EQ (survivor.getNumOpen(), 0);
    EXPECT_TRUE (testSupport::pumpUntil ([&] { return testSupport::countTopLevelWindows() == windowsBefore; }));
    EXPECT_EQ (processor.apvts.getRawParameterValue (paramIds::dryWet)->load(), dryWetBefore);
    EXPECT_EQ (assertions.count(), 0);
}
