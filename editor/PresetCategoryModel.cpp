/*
 * Supplies the category rows straight from the browser's categories array and passes clicks back
 * to it. It keeps no copy, so the browser must call updateContent() after changing the array.
 */
#include "PresetCategoryModel.h"

#include "EditorFonts.h"
#include "PresetBrowser.h"
#include "ThemePalette.h"

namespace
{
constexpr float selectedFillAlpha = 0.1f;
constexpr float fontHeight = 13.0f;
constexpr int textLeft = 12;
constexpr int textRightMargin = 4;
} // namespace

int PresetCategoryModel::getNumRows()
{
    return browser->categories.size();
}

void PresetCategoryModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE may ask to paint rows beyond the last one.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    if (rowIsSelected)
    {
        g.fillAll (paletteAccent.withAlpha (selectedFillAlpha));
        g.setColour (paletteAccent);
        // The accent bar stops 3 pixels short of both row edges: 20 high in a 26 high row.
        g.fillRect (0, 3, 2, height - 6);
    }

    g.setColour (rowIsSelected ? paletteText : paletteTextDim);
    g.setFont (EditorFonts::plain (fontHeight));
    g.drawText (browser->categories[row], textLeft, 0, width - textLeft - textRightMargin, height,
                juce::Justification::centredLeft, true);
}

void PresetCategoryModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, getNumRows()))
        browser->categoryClicked (row);
}
