/*
 * Fills the panel as a rounded card and strokes a thin outline over it.
 */
#include "PresetBrowserPanel.h"

#include "ThemePalette.h"

namespace
{
constexpr float cornerSize = 8.0f;
constexpr float outlineAlpha = 0.6f;
} // namespace

void PresetBrowserPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (palettePanel);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (paletteAccentDim.withAlpha (outlineAlpha));
    // Half a pixel inward keeps the centred one-pixel stroke inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize, 1.0f);
}
