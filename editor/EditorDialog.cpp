/*
 * Passes its arguments straight on to JUCE's alert window, then sets the shared look and feel on
 * it.
 */
#include "EditorDialog.h"

EditorDialog::EditorDialog (const juce::String& title, const juce::String& message,
                            juce::MessageBoxIconType icon, juce::Component* associatedWith)
    : juce::AlertWindow (title, message, icon, associatedWith)
{
    setLookAndFeel (&sharedLookAndFeel.get());
}

EditorDialog::~EditorDialog() = default;
