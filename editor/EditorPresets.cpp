#include "OrvaneEditor.h"

#include "UpdateCheck.h"

#include "processor/OrvaneProcessor.h"

void OrvaneEditor::showPresetBrowser()
{
    presetBrowser.refresh();
    presetBrowser.setVisible (true);
    presetBrowser.toFront (false);

    if (presetBrowser.isShowing())
        presetBrowser.searchBox.grabKeyboardFocus();

    if (const auto row = presetBrowser.presetList.getSelectedRow(); row >= 0)
        presetBrowser.presetList.scrollToEnsureRowIsOnscreen (row);
}

void OrvaneEditor::presetListChanged()
{
    updatePresetButtonText();

    // Its lists, selection and status follow every load, save and delete.
    if (presetBrowser.isVisible())
        presetBrowser.refresh();
}

void OrvaneEditor::showSavePresetDialog()
{
    auto window = std::make_unique<EditorDialog> ("Save Preset", "Enter a name for this preset:",
                                                juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("presetName", "My Preset", "Name:", false);
    window->addButton ("Save", 1);
    window->addButton ("Cancel", 0);

    juce::Component::SafePointer<OrvaneEditor> safeThis (this);

    dialogs.show (std::move (window), [safeThis] (int result, juce::AlertWindow& dialog)
    {
        if (result != 1 || safeThis == nullptr)
            return;

        const auto name = dialog.getTextEditorContents ("presetName").trim();

        if (name.isEmpty())
            return;

        // Asked of the folder now, not of the list: another instance (another track) may
        // have saved a preset of this name since this one scanned the folder.
        const auto& presets = safeThis->audioProcessor->presetManager;

        if (! presets.userPresetFileExists (name))
        {
            safeThis->saveUserPreset (name);
            return;
        }

        // Saving over a user preset replaces its file: the user says so first.
        auto confirmation = std::make_unique<EditorDialog> (
            "Replace Preset",
            "A user preset named \"" + presets.getUserPresetFile (name).getFileNameWithoutExtension()
                + "\" already exists. Replace it?",
            juce::MessageBoxIconType::QuestionIcon);
        confirmation->addButton ("Replace", 1);
        confirmation->addButton ("Cancel", 0);

        safeThis->dialogs.show (std::move (confirmation), [safeThis, name] (int answer, juce::AlertWindow&)
        {
            if (answer == 1 && safeThis != nullptr)
                safeThis->saveUserPreset (name);
        });
    });
}

void OrvaneEditor::saveUserPreset (const juce::String& name)
{
    if (audioProcessor->presetManager.saveUserPreset (name))
    {
        presetListChanged();
        return;
    }

    auto failure = std::make_unique<EditorDialog> (
        "Preset Not Saved",
        "The preset \"" + name + "\" could not be written to the presets folder:\n"
            + audioProcessor->presetManager.getPresetsFolder().getFullPathName(),
        juce::MessageBoxIconType::WarningIcon);
    failure->addButton ("OK", 0);
    dialogs.show (std::move (failure), {});
}

void OrvaneEditor::loadPresetForUser (int index)
{
    auto& presets = audioProcessor->presetManager;

    if (presets.loadPreset (index) || ! juce::isPositiveAndBelow (index, (int) presets.presets.size()))
        return;

    // A user preset whose file went or changed since the list was made: nothing was loaded.
    auto failure = std::make_unique<EditorDialog> (
        "Preset Not Loaded",
        "The preset \"" + presets.getPresetName (index) + "\" could not be read. Its file is missing, "
            "too large or damaged:\n" + presets.presets[(size_t) index].file.getFullPathName(),
        juce::MessageBoxIconType::WarningIcon);
    failure->addButton ("OK", 0);
    dialogs.show (std::move (failure), {});
}

void OrvaneEditor::startUpdateCheck()
{
    // The check calls back only while this editor exists.
    if (UpdateCheck::getInstance().start (*this, [this] { updateButton.setVisible (true); }))
        updateButton.setVisible (true);
}

void OrvaneEditor::openDownloadPage()
{
    UpdateCheck::getInstance().openProductPage();
}
