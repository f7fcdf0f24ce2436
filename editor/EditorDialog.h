#pragma once

#include "CustomLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace detail
{
/** Holds the dialog's reference to the shared look and feel. A base class placed before
    the window's, so the reference is taken before the window is built and released only
    after the window (children included) is gone. */
struct DialogLookAndFeelHolder
{
    SharedLookAndFeel sharedLookAndFeel;
};
} // namespace detail

/** An alert window in the editor's palette, for every dialog the editor opens (saving,
    confirmations, value entry, the about box). It keeps the shared look and feel alive
    for as long as it exists, so a dialog that outlives the editor still draws and closes
    with a live look and feel. Built with it in place, so the fields and buttons added
    afterwards take its fonts and colours. Message thread only. */
class EditorDialog : private detail::DialogLookAndFeelHolder,
                     public juce::AlertWindow
{
public:
    /** As `juce::AlertWindow`: no associated component makes a top-level window of its own. */
    EditorDialog (const juce::String& title, const juce::String& message,
                  juce::MessageBoxIconType icon, juce::Component* associatedWith = nullptr);
    ~EditorDialog() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorDialog)
};
