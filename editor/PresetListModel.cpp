/*
 * Paints the preset rows and forwards clicks to the browser. Each row is looked up through the
 * browser's filteredIndices, and names, categories and the current preset are read from the
 * manager at paint time, so the model holds no state that could go stale. Row checks happen here
 * because the browser's handlers index the array unchecked.
 */
#include "PresetListModel.h"

#include "EditorFonts.h"
#include "PresetBrowser.h"
#include "ThemePalette.h"

#include "presets/PresetManager.h"

namespace
{
constexpr float selectedFillAlpha = 0.1f;
constexpr float categoryAlpha = 0.8f;
constexpr float idleDeleteAlpha = 0.6f;
constexpr float nameFontHeight = 13.0f;
constexpr float categoryFontHeight = 10.0f;
constexpr float dotDiameter = 5.0f;
constexpr int nameLeft = 20;
constexpr int nameRightMargin = 140;
constexpr int categoryRightEdge = 124;
constexpr int categoryWidth = 116;
constexpr int deleteGlyphWidth = 20;
} // namespace

int PresetListModel::getNumRows()
{
    return (int) browser->filteredIndices.size();
}

void PresetListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE may pass a row past the end, which would read outside the vector.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    const auto& manager = browser->presetManager;
    const auto index = browser->filteredIndices[(size_t) row];
    const auto isUser = manager.isUserPreset (index);
    // Current and selected are separate states: arrow keys move the selection without loading, so
    // the dot can sit on an unselected row.
    const auto isCurrent = index == manager.currentIndex;

    if (rowIsSelected)
        g.fillAll (paletteAccent.withAlpha (selectedFillAlpha));

    if (isCurrent)
    {
        g.setColour (paletteAccent);
        g.fillEllipse (8.0f, (float) height / 2.0f - dotDiameter / 2.0f, dotDiameter, dotDiameter);
    }

    g.setColour (isCurrent ? paletteAccent : paletteText);
    g.setFont (EditorFonts::plain (nameFontHeight));
    g.drawText (manager.getPresetName (index), nameLeft, 0, width - nameRightMargin, height,
                juce::Justification::centredLeft, true);

    // Moves the category left to make room for the "x". In a 534 wide row it spans 410 to 526, or
    // 382 to 498 for a user preset, whose "x" spans 506 to 526.
    const auto deleteColumn = isUser ? PresetBrowser::deleteZoneWidth : 0;
    g.setColour (paletteTextDim.withAlpha (categoryAlpha));
    g.setFont (EditorFonts::plain (categoryFontHeight));
    g.drawText (manager.getPresetCategory (index), width - categoryRightEdge - deleteColumn, 0, categoryWidth, height,
                juce::Justification::centredRight, true);

    if (isUser)
    {
        g.setColour (rowIsSelected ? paletteText : paletteTextDim.withAlpha (idleDeleteAlpha));
        g.setFont (EditorFonts::plain (nameFontHeight));
        g.drawText ("x", width - PresetBrowser::deleteZoneWidth, 0, deleteGlyphWidth, height,
                    juce::Justification::centred, false);
    }
}

void PresetListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (juce::isPositiveAndBelow (row, getNumRows()))
        browser->presetClicked (row, e);
}

void PresetListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    // The first press has already gone through listBoxItemClicked(), so the preset is loaded by
    // the time this closes the browser.
    if (juce::isPositiveAndBelow (row, getNumRows()))
        browser->presetDoubleClicked (row, e);
}
