/*
 * Rebuilds and filters the preset lists, lays out the overlay and turns clicks and keys into
 * callbacks. refresh() gathers the categories and calls applyFilter(), which writes
 * filteredIndices, the map from a row to a preset index that the click handlers and the preset
 * list model read. The constructor fills neither list; refresh() does, and it must run again when
 * the manager's presets change, or the stored indices no longer match them. Deletion goes through
 * a dialog and refreshes afterwards, while loading and saving are left to the callbacks.
 */
#include "PresetBrowser.h"

#include "DialogOwner.h"
#include "EditorFonts.h"
#include "ThemePalette.h"

#include "presets/PresetManager.h"

namespace
{
constexpr float dimmingAlpha = 0.72f;
constexpr int panelInset = 16;
constexpr int headerRowHeight = 22;
constexpr int titleWidth = 120;
constexpr int gapBelowHeader = 8;
constexpr int searchHeight = 28;
constexpr int gapBelowSearch = 12;
constexpr int footerRowHeight = 30;
constexpr int saveButtonWidth = 88;
constexpr int saveButtonInset = 2;
constexpr int gapAboveFooter = 10;
constexpr int categoryListWidth = 180;
constexpr int listGap = 14;

juce::String presetCountText (int count)
{
    return juce::String (count) + (count == 1 ? " preset" : " presets");
}
} // namespace

PresetBrowser::PresetBrowser (PresetManager& manager, DialogOwner& dialogOwner)
    : presetManager (manager),
      dialogs (dialogOwner)
{
    // The overlay takes every click, so nothing below it reacts while it is open.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);

    addAndMakeVisible (panel);
    // A press on bare panel area stops at the panel, so it does not reach mouseDown() of the
    // browser.
    panel.setInterceptsMouseClicks (true, true);

    panel.addAndMakeVisible (titleLabel);
    titleLabel.setText ("PRESETS", juce::dontSendNotification);
    titleLabel.setFont (EditorFonts::plain (13.0f).boldened());
    titleLabel.setColour (juce::Label::textColourId, paletteTextDim);
    titleLabel.setInterceptsMouseClicks (false, false);

    panel.addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setFont (EditorFonts::plain (11.0f));
    statusLabel.setColour (juce::Label::textColourId, paletteTextDim);
    statusLabel.setInterceptsMouseClicks (false, false);

    panel.addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("Search presets...", paletteTextDim);
    searchBox.setColour (juce::TextEditor::backgroundColourId, paletteBackground);
    searchBox.setColour (juce::TextEditor::textColourId, paletteText);
    searchBox.setColour (juce::TextEditor::outlineColourId, paletteOutline);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, paletteAccentDim);
    searchBox.setFont (EditorFonts::plain (13.0f));
    searchBox.addListener (this);

    for (auto* list : { &categoryList, &presetList })
    {
        list->setRowHeight (rowHeight);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        panel.addAndMakeVisible (*list);
    }

    // setModel() asks for the row count at once. The models and the arrays they read are already
    // constructed here, so both lists start with zero rows.
    categoryList.setModel (&categoryModel);
    presetList.setModel (&presetModel);

    panel.addAndMakeVisible (saveButton);
    saveButton.onClick = [this]
    {
        // Calling an empty std::function throws, so each callback is tested before use.
        if (onSaveRequested)
            onSaveRequested();
    };

    panel.addAndMakeVisible (hintLabel);
    hintLabel.setText ("Click loads - double-click loads & closes - x deletes a user preset - Esc closes",
                       juce::dontSendNotification);
    hintLabel.setFont (EditorFonts::plain (11.0f));
    hintLabel.setColour (juce::Label::textColourId, paletteTextDim);
    hintLabel.setInterceptsMouseClicks (false, false);
}

PresetBrowser::~PresetBrowser()
{
    // The models are members declared after the lists; the lists must not reach them.
    categoryList.setModel (nullptr);
    presetList.setModel (nullptr);
    searchBox.removeListener (this);
}

//==============================================================================
void PresetBrowser::refresh()
{
    categories.clear();
    categories.add (allCategories);

    // The comparison is case-sensitive, like the one in applyFilter(), so "Bass" and "bass" become
    // two categories that each show their own presets.
    for (const auto& record : presetManager.presets)
        categories.addIfNotAlreadyThere (record.category, false);

    // The user category goes with its last preset.
    if (! categories.contains (selectedCategory))
        selectedCategory = allCategories;

    // The chosen category must be settled before this call; filtering by a category that has gone
    // would leave no rows.
    applyFilter();

    // The list must know its new row count before a row is selected. The repaint covers the case
    // where the count stays the same but the names differ.
    categoryList.updateContent();
    categoryList.selectRow (categories.indexOf (selectedCategory), false, true);
    categoryList.repaint();
}

void PresetBrowser::applyFilter()
{
    filteredIndices.clear();
    // Spaces around the text are ignored, so a search of blanks alone filters nothing.
    const auto searchText = searchBox.getText().trim();
    const auto everyCategory = selectedCategory == allCategories;

    for (int index = 0; index < (int) presetManager.presets.size(); ++index)
    {
        const auto& record = presetManager.presets[(size_t) index];

        if (! everyCategory && record.category != selectedCategory)
            continue;

        if (searchText.isNotEmpty() && ! record.name.containsIgnoreCase (searchText))
            continue;

        // Rows follow the manager's order. If only presets 1 and 4 pass, the array is {1, 4} and
        // row 1 stands for preset 4.
        filteredIndices.push_back (index);
    }

    presetList.updateContent();

    // Turns the current preset back into a row: with {1, 4} and currentIndex 4 the distance is 1.
    // A current preset that is filtered out leaves no row selected.
    const auto current = std::find (filteredIndices.begin(), filteredIndices.end(), presetManager.currentIndex);

    if (current != filteredIndices.end())
        presetList.selectRow ((int) std::distance (filteredIndices.begin(), current), false, true);
    else
        presetList.deselectAllRows();

    presetList.repaint();
    statusLabel.setText (presetCountText ((int) filteredIndices.size()), juce::dontSendNotification);
}

void PresetBrowser::confirmDeletePreset (int presetIndex)
{
    auto window = std::make_unique<EditorDialog> ("Delete Preset",
                                                "Delete \"" + presetManager.getPresetName (presetIndex)
                                                    + "\"? The preset file is removed from disk.",
                                                juce::MessageBoxIconType::WarningIcon,
                                                this);
    // Return answers 1 and Escape answers 0; the callback deletes on 1 alone.
    window->addButton ("Delete", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The answer can arrive after the browser is gone, so the callback holds a SafePointer and
    // checks it before touching any member.
    juce::Component::SafePointer<PresetBrowser> safeThis (this);

    dialogs.show (std::move (window), [safeThis, presetIndex] (int result, juce::AlertWindow&)
    {
        if (result != 1 || safeThis == nullptr)
            return;

        // A failed deletion leaves the lists as they are and notifies nobody.
        if (! safeThis->presetManager.deleteUserPreset (presetIndex))
            return;

        // Refreshing comes first, so the row indices already match the shortened preset list when
        // onPresetsChanged runs.
        safeThis->refresh();

        if (safeThis->onPresetsChanged)
            safeThis->onPresetsChanged();
    });
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (dimmingAlpha));
}

void PresetBrowser::resized()
{
    // Centres the fixed-size panel: a 1000 x 700 browser puts it at (120, 90). In a browser
    // narrower or lower than the panel the offset turns negative and the panel overhangs both
    // sides equally.
    panel.setBounds ((getWidth() - panelWidth) / 2, (getHeight() - panelHeight) / 2, panelWidth, panelHeight);

    // Each strip is cut from what the previous ones left, so the order sets the layout. The 760 x
    // 520 panel leaves 728 x 488 inside the inset; after header, search box, footer and gaps the
    // lists get 378 in height, 180 and 534 wide.
    auto area = panel.getLocalBounds().reduced (panelInset);

    auto header = area.removeFromTop (headerRowHeight);
    titleLabel.setBounds (header.removeFromLeft (juce::jmin (titleWidth, header.getWidth())));
    statusLabel.setBounds (header);

    area.removeFromTop (gapBelowHeader);
    searchBox.setBounds (area.removeFromTop (searchHeight));
    area.removeFromTop (gapBelowSearch);

    auto footer = area.removeFromBottom (footerRowHeight);
    saveButton.setBounds (footer.removeFromRight (saveButtonWidth).reduced (0, saveButtonInset));
    hintLabel.setBounds (footer);
    area.removeFromBottom (gapAboveFooter);

    categoryList.setBounds (area.removeFromLeft (categoryListWidth));
    area.removeFromLeft (listGap);
    presetList.setBounds (area);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    close();
    return true;
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    // The event position and the panel's bounds are both in the browser's coordinates, so they
    // compare directly.
    if (! panel.getBounds().contains (e.getPosition()))
        close();
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor&)
{
    applyFilter();
}

void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // A focused search box handles Escape itself, so closing needs this path besides keyPressed().
    close();
}

//==============================================================================
void PresetBrowser::categoryClicked (int row)
{
    selectedCategory = categories[row];
    applyFilter();
}

// With a 534 wide list the zone starts past 506: x = 507 asks for deletion, x = 506 does not.
// Presets that are not user presets have no zone, so their whole row loads.
bool PresetBrowser::isInDeleteZone (int presetIndex, int x) const
{
    // The list's full width, a shown scroll bar included.
    return presetManager.isUserPreset (presetIndex) && x > presetList.getWidth() - deleteZoneWidth;
}

void PresetBrowser::presetClicked (int row, const juce::MouseEvent& e)
{
    // JUCE reports the second press of a double-click as another click on the row the
    // first press selected; the first press already loaded the preset.
    if (e.getNumberOfClicks() > 1)
        return;

    // The vector access is unchecked; the list model has already verified the row.
    const auto presetIndex = filteredIndices[(size_t) row];

    // Tested before loading, so a press on the "x" does not also load the preset.
    if (isInDeleteZone (presetIndex, e.x))
    {
        confirmDeletePreset (presetIndex);
        return;
    }

    if (onLoadPreset)
        onLoadPreset (presetIndex);

    // The rows read currentIndex while painting, so a change made by the callback shows only after
    // a repaint.
    presetList.repaint();
}

void PresetBrowser::presetDoubleClicked (int row, const juce::MouseEvent& e)
{
    // Two quick presses on the "x" must not close the browser underneath its confirmation.
    if (isInDeleteZone (filteredIndices[(size_t) row], e.x))
        return;

    close();
}

void PresetBrowser::close()
{
    // Hides first, so onClose finds the browser already invisible. The search text and category
    // are kept for the next opening.
    setVisible (false);

    if (onClose)
        onClose();
}
