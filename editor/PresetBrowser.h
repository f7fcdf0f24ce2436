#pragma once

#include "PresetBrowserPanel.h"
#include "PresetCategoryModel.h"
#include "PresetListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class DialogOwner;
class PresetManager;

/** The editor's preset browser: an overlay that covers the whole editor, darkens it and
    shows a centred panel with the categories, the presets that pass the chosen category
    and the search text, a status line, a usage hint and "SAVE...". It works directly on
    the processor's preset manager and tells the editor through its callbacks. It starts
    hidden and closes on Escape, on a press outside the panel and on a double-click on a
    preset. Message thread only. */
class PresetBrowser : public juce::Component,
                      public juce::TextEditor::Listener
{
public:
    using Panel = PresetBrowserPanel;
    using CategoryModel = PresetCategoryModel;
    using PresetModel = PresetListModel;

    static constexpr int panelWidth = 760;
    static constexpr int panelHeight = 520;
    static constexpr int rowHeight = 26;
    static constexpr int deleteZoneWidth = 28;   // right end of a user preset's row, by the list's width
    static constexpr const char* allCategories = "All";

    /** A hidden browser on `manager`; its delete confirmations go through `dialogs`. */
    PresetBrowser (PresetManager& manager, DialogOwner& dialogs);
    ~PresetBrowser() override;

    /** Rebuilds the categories and the filtered list from the preset manager. */
    void refresh();

    /** Rebuilds the filtered list for the chosen category and the search text. */
    void applyFilter();

    /** Asks whether to delete the user preset at `presetIndex`; deletes it on "Delete". */
    void confirmDeletePreset (int presetIndex);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // Row actions, called by the list models with a row in range.
    void categoryClicked (int row);
    void presetClicked (int row, const juce::MouseEvent&);
    void presetDoubleClicked (int row, const juce::MouseEvent&);

    /** True when a press at `x` (row coordinates) of a row showing `presetIndex` asks for deletion. */
    bool isInDeleteZone (int presetIndex, int x) const;

    std::function<void (int presetIndex)> onLoadPreset;   // a preset row was clicked
    std::function<void()> onSaveRequested;               // "SAVE..." was clicked
    std::function<void()> onClose;                       // the browser has hidden itself
    std::function<void()> onPresetsChanged;              // a user preset was deleted

    PresetManager& presetManager;

    Panel panel;
    juce::Label titleLabel, statusLabel, hintLabel;
    juce::TextEditor searchBox;
    juce::ListBox categoryList, presetList;
    juce::TextButton saveButton { "SAVE..." };

    juce::StringArray categories;                // "All", then each preset category in order of first use
    juce::String selectedCategory { allCategories };
    std::vector<int> filteredIndices;            // preset indices shown in the preset list, one per row

    CategoryModel categoryModel { *this };
    PresetModel presetModel { *this };

private:
    void close();

    DialogOwner& dialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
