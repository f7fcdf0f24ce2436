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

        const auto existing = safeThis->audioProcessor->presetManager.findUserPreset (name);

        if (existing < 0)
        {
            safeThis->saveUserPreset (name);
            return;
        }

        // Saving over a user preset replaces its file: the user says so first.
        auto confirmation = std::make_unique<EditorDialog> (
            "Replace Preset",
            "A user preset named \"" + safeThis->audioProcessor->presetManager.getPresetName (existing)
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

void OrvaneEditor::startUpdateCheck()
{
    juce::Component::SafePointer<OrvaneEditor> safeThis (this);

    const auto alreadyKnown = UpdateCheck::getInstance().start ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->updateButton.setVisible (true);
    });

    if (alreadyKnown)
        updateButton.setVisible (true);
}

void OrvaneEditor::openDownloadPage()
{
    UpdateCheck::getInstance().openProductPage();
}
