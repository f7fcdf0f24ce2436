#pragma once

#include "EditorDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Owns the asynchronous dialogs an editor opens (about box, value entry, confirmations),
    so that none outlives the editor: destroying the owner closes and deletes every dialog
    still open without running its result handler. Message thread only. */
class DialogOwner
{
public:
    DialogOwner() = default;
    ~DialogOwner();

    /** Shows `window` modally without blocking and calls `onResult` with the button's
        return value and the window once it is dismissed; the window is deleted after the
        handler returns. The handler never runs after the owner is gone. Only dialogs in
        the editor's palette are shown. */
    void show (std::unique_ptr<EditorDialog> window,
               std::function<void (int result, juce::AlertWindow&)> onResult);

    /** Closes every open dialog without running its handler. */
    void closeAll();

    int getNumOpen() const noexcept { return (int) windows.size(); }

private:
    void finish (juce::AlertWindow*, int result);

    std::vector<std::unique_ptr<EditorDialog>> windows;
    std::vector<std::function<void (int, juce::AlertWindow&)>> handlers;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (DialogOwner)
};
